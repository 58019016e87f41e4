/*
 * Writes the "hashes" member of the JSON report. All values come from a single compute_hashes call
 * made up front; the rest only lays them out, each key followed at once by its value. A value that
 * could not be computed becomes null, so its key stays in place for readers of the report.
 */
#include "crypto/digest.h"
#include "pe/hashes.h"
#include "report/hashes_blocks.h"

namespace quillon {

void write_hashes(const ImageBuffer& image, const DosHeader& dos, const HeaderOffsets& offsets,
                  const OptionalHeader& header, const SectionTable& sections, const RvaMap* import_map,
                  ImageDigests* signatures, JsonSink& out) {
    const Hashes hashes = compute_hashes(image, dos, offsets, header, sections, import_map, signatures);
    // Writes only the value, so the caller must have written the key just before.
    const auto digest_or_null = [&](const std::optional<std::vector<unsigned char>>& digest) {
        if (digest) {
            out.text(hex_text(*digest));
        } else {
            out.null();
        }
    };
    out.key("hashes").begin_object();
    out.key("md5").text(hex_text(hashes.file.md5));
    out.key("sha1").text(hex_text(hashes.file.sha1));
    out.key("sha256").text(hex_text(hashes.file.sha256));
    // Absent in a summary, which does not read the imports.
    if (hashes.imports_read) {
        // Here null means that the imports were read but gave no hash, which differs from the key
        // being absent.
        out.key("imphash");
        digest_or_null(hashes.imphash);
    }
    out.key("rich_header_md5");
    digest_or_null(hashes.rich_header_md5);
    out.key("authenticode_sha256").text(hex_text(hashes.file.authenticode_sha256));
    out.key("authenticode_sha1");
    digest_or_null(hashes.file.authenticode_sha1);
    // The computed checksum and the one stored in the header stand side by side, so a reader can
    // compare them.
    out.key("checksum").uint(hashes.file.checksum);
    out.key("checksum_stored").uint(hashes.stored_checksum);
    out.key("sections").begin_array();
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        // The fingerprints run parallel to the section table: index i must mean the same section
        // in both.
        const SectionFingerprint& section = hashes.file.sections[i];
        out.begin_object();
        out.key("Name").name(sections.at(i).Name);
        out.key("offset").uint(section.offset);
        out.key("size").uint(section.size);
        out.key("md5");
        digest_or_null(section.md5);
        out.key("entropy");
        if (section.entropy) {
            // Written as a JSON number, not a string, with two decimals: 7.994 becomes 7.99.
            out.number_text(entropy_text(*section.entropy));
        } else {
            out.null();
        }
        out.end_object();
    }
    out.end_array();
    out.key("overlay").begin_object();
    out.key("offset").uint(hashes.file.overlay_offset);
    out.key("size").uint(hashes.file.overlay_size);
    out.key("entropy");
    // The overlay's entropy is not optional like a section's, so its size decides: an empty
    // overlay has no bytes to measure and gets null, not 0.
    if (hashes.file.overlay_size != 0) {
        out.number_text(entropy_text(hashes.file.overlay_entropy));
    } else {
        out.null();
    }
    out.end_object();
    out.end_object();
}

}  // namespace quillon
