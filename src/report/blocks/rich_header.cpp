/*
 * Prints the Rich header of a PE image, once as text for reading and once as JSON. Both functions
 * look it up through find_rich_header with the DOS header's e_lfanew, compare the stored key with
 * the computed one, and then decode the entries one by one by index. A missing header is reported
 * as such, and neither function dereferences the result before testing it.
 */
#include "report/blocks.h"

#include "pe/rich_header.h"

namespace quillon {

void rich_header(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const DosHeader& dos = image.dos_header();
    const std::optional<RichHeader> rich = find_rich_header(file, dos.e_lfanew);
    if (!rich) {
        out.text("Rich header: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Rich header")
        .text(": at ")
        .hex(rich->offset, 8)
        .text(", key ")
        .begin(Style::Number)
        .hex(rich->key, 8)
        .end();
    if (rich->key == rich->computed_key) {
        out.text(" (matches the checksum)").end_line();
    } else {
        // The computed key is shown on a mismatch alone, since on a match it would repeat the key
        // just printed.
        out.text(" (does not match the checksum ").hex(rich->computed_key, 8).text(")").end_line();
    }
    for (std::uint64_t i = 0; i < rich->entry_count; ++i) {
        const RichEntry entry = rich_entry(file, *rich, i);
        out.text("  product ")
            .begin(Style::Number)
            .hex(entry.product_id, 4)
            .end()
            .text(" build ")
            .decimal(entry.build, 5)
            .text(" count ")
            .decimal(entry.count)
            .end_line();
    }
}

void rich_header(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const DosHeader& dos = image.dos_header();
    const std::optional<RichHeader> rich = find_rich_header(file, dos.e_lfanew);
    // The key is written before the test, so an image without a Rich header gives null here and
    // not a missing member.
    out.key("rich_header");
    if (!rich) {
        out.null();
        return;
    }
    out.begin_object();
    out.key("offset").uint(rich->offset);
    out.key("key").uint(rich->key);
    out.key("computed_key").uint(rich->computed_key);
    out.key("key_matches").boolean(rich->key == rich->computed_key);
    out.key("entries").begin_array();
    for (std::uint64_t i = 0; i < rich->entry_count; ++i) {
        const RichEntry entry = rich_entry(file, *rich, i);
        out.begin_object().key("product_id").uint(entry.product_id).key("build").uint(entry.build);
        out.key("count").uint(entry.count).end_object();
    }
    out.end_array();
    out.end_object();
}

}  // namespace quillon
