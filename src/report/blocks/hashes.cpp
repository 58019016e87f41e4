/*
 * Reports the file's digests, checksum, per-section fingerprints and overlay as text or JSON. Both
 * overloads hand the image and the caller's shared digests to compute_hashes once, then only
 * format the result. Digests that may be missing are optionals, which the text form explains in
 * words and the JSON form mostly writes as null. Entropies go through one formatter, so both
 * outputs show the same two decimals.
 */
#include "report/blocks.h"

#include <cstdio>

#include "pe/hashes.h"

namespace quillon {
namespace {

// Entropy in bits per byte, to two decimals; JSON writes the same text.
std::string entropy_text(double entropy) {
    // Entropy per byte lies between 0 and 8, so the text is four characters such as 7.50 and fits
    // with its null; snprintf would cut off anything longer.
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", entropy);
    return text;
}

}  // namespace

void hashes(const PeImage& image, ImageDigests* shared, TextSink& out) {
    const SectionTable& sections = image.sections();
    // The local takes the function's name, so the overloads can't be called by that plain name
    // from here on.
    const Hashes hashes = compute_hashes(image, shared);
    // Labels carry their own padding up to the colon; a new label must have the same width to stay
    // in line.
    const auto digest_line = [&](std::string_view label, const std::vector<unsigned char>& digest) {
        out.text("  ").text(label).styled(Style::Number, hex_text(digest)).end_line();
    };
    out.styled(Style::Heading, "Hashes").end_line();
    digest_line("MD5                 : ", hashes.file.md5);
    digest_line("SHA-1               : ", hashes.file.sha1);
    digest_line("SHA-256             : ", hashes.file.sha256);
    // This test comes before the one on imphash: in a summary the imports were not read, and an
    // empty imphash would otherwise be reported as no imports.
    if (!hashes.imports_read) {
        out.text("  imphash             : (imports not read in a summary)").end_line();
    } else if (hashes.imphash) {
        digest_line("imphash             : ", *hashes.imphash);
    } else {
        out.text("  imphash             : (no imports)").end_line();
    }
    if (hashes.rich_header_md5) {
        digest_line("Rich header MD5     : ", *hashes.rich_header_md5);
    } else {
        out.text("  Rich header MD5     : (no Rich header)").end_line();
    }
    digest_line("Authenticode SHA-256: ", hashes.file.authenticode_sha256);
    if (hashes.file.authenticode_sha1) {
        digest_line("Authenticode SHA-1  : ", *hashes.file.authenticode_sha1);
    } else {
        out.text("  Authenticode SHA-1  : (no certificate table)").end_line();
    }
    out.text("  CheckSum            : ")
        .begin(Style::Number)
        .hex(hashes.file.checksum, 8)
        .end()
        .text(" computed, ")
        .hex(hashes.stored_checksum, 8)
        .text(" stored")
        .text(hashes.file.checksum == hashes.stored_checksum ? " (equal)" : " (different)")
        .end_line();
    out.text("  Sections: raw data (offset, bytes in the file), MD5, entropy in bits per byte").end_line();
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        // Fingerprints are matched to sections by index, so hashes.file.sections must hold at
        // least sections.count entries, in table order.
        const SectionFingerprint& section = hashes.file.sections[i];
        out.text("    ")
            .begin(Style::SectionName)
            .padded_name(sections.at(i).Name, 9)
            .end()
            .text(" ")
            .hex(section.offset, 8)
            .text(" ")
            .decimal(section.size, 10)
            .text(" ");
        // The line needs both values; offset and size are printed even when the raw data were not
        // read.
        if (section.md5 && section.entropy) {
            out.begin(Style::Number).text(hex_text(*section.md5)).end().text(" ").text(entropy_text(*section.entropy));
        } else {
            out.text("(not read: the sections' raw data pass twice the file's size)");
        }
        out.end_line();
    }
    if (hashes.file.overlay_size == 0) {
        out.text("  Overlay: (none)").end_line();
    } else {
        out.text("  Overlay: ")
            .decimal(hashes.file.overlay_size)
            .text(" bytes at offset ")
            .hex(hashes.file.overlay_offset, 8)
            .text(", entropy ")
            .text(entropy_text(hashes.file.overlay_entropy))
            .end_line();
    }
}

void hashes(const PeImage& image, ImageDigests* shared, JsonSink& out) {
    const SectionTable& sections = image.sections();
    const Hashes hashes = compute_hashes(image, shared);
    // Writes a value only, so each call must directly follow its key.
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
        // The key sits inside the test, which gives three states: no member when the imports were
        // not read, null when there is no imphash, text otherwise.
        out.key("imphash");
        digest_or_null(hashes.imphash);
    }
    out.key("rich_header_md5");
    digest_or_null(hashes.rich_header_md5);
    out.key("authenticode_sha256").text(hex_text(hashes.file.authenticode_sha256));
    out.key("authenticode_sha1");
    digest_or_null(hashes.file.authenticode_sha1);
    out.key("checksum").uint(hashes.file.checksum);
    out.key("checksum_stored").uint(hashes.stored_checksum);
    out.key("sections").begin_array();
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        const SectionFingerprint& section = hashes.file.sections[i];
        out.begin_object();
        out.key("Name").name(sections.at(i).Name);
        out.key("offset").uint(section.offset);
        out.key("size").uint(section.size);
        out.key("md5");
        digest_or_null(section.md5);
        out.key("entropy");
        if (section.entropy) {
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
    // With no overlay the entropy is null, not 0.00, which would read as data of one repeated
    // byte; offset and size are written regardless.
    if (hashes.file.overlay_size != 0) {
        out.number_text(entropy_text(hashes.file.overlay_entropy));
    } else {
        out.null();
    }
    out.end_object();
    out.end_object();
}

}  // namespace quillon
