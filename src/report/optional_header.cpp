/*
 * Prints the optional header as a heading and one labelled line per field, in fixed-width hex
 * except for the subsystem.
 */
#include "report/stages.h"

namespace quillon {

// Yields a string for every code, never null, so the caller prints the result unchecked.
const char* subsystem_name(std::uint16_t subsystem) {
    switch (subsystem) {
        case 1: return "Native (kernel)";
        case 2: return "Windows GUI";
        case 3: return "Windows CUI (console)";
        case 10: return "EFI application";
        default: return "unknown";
    }
}

void print_optional_header(const OptionalHeader& header, TextSink& out) {
    // The digit count follows the field's width, 4 for 16 bits and 8 for 32; the image base gets
    // 16 in PE32 and PE32+ alike.
    const auto field = [&out](std::string_view label, std::uint64_t value, int digits) {
        out.text(label).begin(Style::Number).hex(value, digits).end().end_line();
    };
    out.styled(Style::Heading, "Optional header").end_line();
    field("  entry point    : ", header.AddressOfEntryPoint, 8);
    field("  image base     : ", header.ImageBase, 16);
    field("  section align  : ", header.SectionAlignment, 8);
    field("  file align     : ", header.FileAlignment, 8);
    // The number stays beside the name, so a code without a case can still be told: 9 prints as
    // "unknown (9)".
    out.text("  subsystem      : ").styled(Style::Decoded, subsystem_name(header.Subsystem)).text(" (")
        .begin(Style::Number).decimal(header.Subsystem).end().text(")").end_line();
    field("  dll chars      : ", header.DllCharacteristics, 4);
    field("  size of image  : ", header.SizeOfImage, 8);
    field("  size of headers: ", header.SizeOfHeaders, 8);
}

}  // namespace quillon
