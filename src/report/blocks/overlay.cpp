/*
 * Reports the overlay that locate_overlay finds in an image, along with the symbol table and
 * certificate table sizes and offsets it gives. Both overloads make the same call and only differ
 * in how they print the result.
 */
#include "report/blocks.h"

#include "pe/overlay.h"

namespace quillon {

void overlay(const PeImage& image, TextSink& out) {
    const Overlay overlay =
        locate_overlay(image.file(), image.file_header(), image.optional_header(), image.sections());
    if (overlay.size == 0) {
        out.text("Overlay: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Overlay")
        .text(": ")
        .begin(Style::Number)
        .decimal(overlay.size)
        .end()
        .text(" bytes at offset ")
        .hex(overlay.offset, 8);
    // The first part printed takes ", of which " and changes the separator to ", " for the next.
    // With a certificate table alone, that part still gets the opening words.
    const char* parts = ", of which ";
    if (overlay.symbol_table_size != 0) {
        out.text(parts)
            .text("the COFF symbol table: ")
            .decimal(overlay.symbol_table_size)
            .text(" bytes at offset ")
            .hex(overlay.symbol_table_offset, 8);
        parts = ", ";
    }
    if (overlay.certificate_size != 0) {
        out.text(parts)
            .text("the certificate table: ")
            .decimal(overlay.certificate_size)
            .text(" bytes at offset ")
            .hex(overlay.certificate_offset, 8);
    }
    out.end_line();
}

void overlay(const PeImage& image, JsonSink& out) {
    const Overlay overlay =
        locate_overlay(image.file(), image.file_header(), image.optional_header(), image.sections());
    // No case is left out here: an image without an overlay gets the same six keys, and a "size"
    // of 0 says so.
    out.key("overlay").begin_object();
    out.key("offset").uint(overlay.offset);
    out.key("size").uint(overlay.size);
    out.key("certificate_offset").uint(overlay.certificate_offset);
    out.key("certificate_size").uint(overlay.certificate_size);
    out.key("symbol_table_offset").uint(overlay.symbol_table_offset);
    out.key("symbol_table_size").uint(overlay.symbol_table_size);
    out.end_object();
}

}  // namespace quillon
