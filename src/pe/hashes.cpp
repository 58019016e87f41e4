#include "pe/hashes.h"

#include "pe/imphash.h"
#include "pe/rich_header.h"

namespace quillon {

Hashes compute_hashes(const ImageBuffer& image, const DosHeader& dos, const HeaderOffsets& offsets,
                      const OptionalHeader& header, const SectionTable& sections, const RvaMap* import_map,
                      ImageDigests* signatures) {
    Hashes hashes;
    if (signatures != nullptr) {
        hashes.file = compute_fingerprints(image, offsets, header, sections, signatures->wanted());
    } else {
        hashes.file = compute_fingerprints(image, offsets, header, sections);
    }
    check_image_intact();
    if (signatures != nullptr) {
        signatures->keep(DigestAlgorithm::sha256, hashes.file.authenticode_sha256);
        if (hashes.file.authenticode_sha1) signatures->keep(DigestAlgorithm::sha1, *hashes.file.authenticode_sha1);
        for (const auto& [algorithm, digest] : hashes.file.authenticode_more) signatures->keep(algorithm, digest);
    }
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
