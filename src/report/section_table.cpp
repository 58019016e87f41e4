/*
 * Prints a heading with the section count, column titles, then one row per section header in table
 * order, ending each row before the next header is read.
 */
#include "report/stages.h"

namespace quillon {

void print_section_table(const SectionTable& table, TextSink& out) {
    out.begin(Style::Heading).text("Sections (").decimal(table.count).text(")").end().end_line();
    out.text("  ").styled(Style::Minor, "name       virt_size  virt_addr   raw_size raw_offset characteristics")
        .end_line();
    for (std::uint32_t i = 0; i < table.count; ++i) {
        const Section section = table.at(i);
        // Two blanks, nine columns and a blank come to 12, so the ten characters of the first
        // number end at column 22, as its title does.
        out.text("  ").begin(Style::SectionName).padded_name(section.Name, 9).end();
        out.text(" ").hex(section.VirtualSize, 8);
        out.text(" ").begin(Style::Number).hex(section.VirtualAddress, 8).end();
        out.text(" ").hex(section.SizeOfRawData, 8);
        out.text(" ").begin(Style::Number).hex(section.PointerToRawData, 8).end();
        out.text(" ").begin(Style::Minor).hex(section.Characteristics, 8).end().end_line();
    }
}

}  // namespace quillon
