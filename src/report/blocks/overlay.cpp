#include "report/blocks.h"

#include "pe/overlay.h"

namespace quillon {

void overlay(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const SectionTable& sections = image.sections();
    const Overlay overlay = locate_overlay(file.size(), header, sections);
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
    if (overlay.certificate_size != 0) {
        out.text(", of which the certificate table: ")
            .decimal(overlay.certificate_size)
            .text(" bytes at offset ")
            .hex(overlay.certificate_offset, 8);
    }
    out.end_line();
}

void overlay(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const SectionTable& sections = image.sections();
    const Overlay overlay = locate_overlay(file.size(), header, sections);
    out.key("overlay").begin_object();
    out.key("offset").uint(overlay.offset);
    out.key("size").uint(overlay.size);
    out.key("certificate_offset").uint(overlay.certificate_offset);
    out.key("certificate_size").uint(overlay.certificate_size);
    out.end_object();
}

}  // namespace quillon
