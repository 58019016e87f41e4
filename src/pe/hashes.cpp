/*
 * Fills one Hashes value from an image whose headers are already decoded: the file's fingerprints
 * first, then the imphash and Rich hash where the image allows them. Digests reach the caller's
 * ImageDigests only after the file is known to have stayed intact.
 */
#include "pe/hashes.h"

#include "pe/imphash.h"
#include "pe/rich_header.h"

namespace quillon {

Hashes compute_hashes(const PeImage& pe_image, ImageDigests* signatures) {
    const ImageBuffer& image = pe_image.file();
    const HeaderOffsets& offsets = pe_image.offsets();
    const OptionalHeader& header = pe_image.optional_header();
    const SectionTable& sections = pe_image.sections();
    Hashes hashes;
    if (signatures != nullptr) {
        hashes.file = compute_fingerprints(image, offsets, header, sections, signatures->wanted());
    } else {
        hashes.file = compute_fingerprints(image, offsets, header, sections);
    }
    // Must precede the first keep(): a throw here leaves `signatures` without digests of a file
    // that changed.
    check_image_intact();
    if (signatures != nullptr) {
        signatures->keep(DigestAlgorithm::sha256, hashes.file.authenticode_sha256);
        if (hashes.file.authenticode_sha1) signatures->keep(DigestAlgorithm::sha1, *hashes.file.authenticode_sha1);
        for (const auto& [algorithm, digest] : hashes.file.authenticode_more) signatures->keep(algorithm, digest);
    }
    hashes.stored_checksum = header.CheckSum;
    // An empty imphash alone is ambiguous; imports_read tells "not attempted" from "no import
    // entry found".
    if (pe_image.mapped()) {
        hashes.imports_read = true;
        hashes.imphash = imphash(image, pe_image.map(), header);
    }
    if (const std::optional<RichHeader> rich = find_rich_header(image, pe_image.dos_header().e_lfanew)) {
        hashes.rich_header_md5 = rich_header_md5(image, *rich);
    }
    return hashes;
}

}  // namespace quillon
