#include "pe/hashes.h"

#include "pe/imphash.h"
#include "pe/rich_header.h"

namespace quillon {

Hashes compute_hashes(const ImageBuffer& image, const DosHeader& dos, const HeaderOffsets& offsets,
                      const OptionalHeader& header, const SectionTable& sections, const RvaMap* import_map) {
    Hashes hashes;
    hashes.file = compute_fingerprints(image, offsets, header, sections);
    check_image_intact();
    hashes.stored_checksum = header.CheckSum;
    if (import_map != nullptr) {
        hashes.imports_read = true;
        hashes.imphash = imphash(image, *import_map, header);
    }
    if (const std::optional<RichHeader> rich = find_rich_header(image, dos.e_lfanew)) {
        hashes.rich_header_md5 = rich_header_md5(image, *rich);
    }
    return hashes;
}

}  // namespace quillon
