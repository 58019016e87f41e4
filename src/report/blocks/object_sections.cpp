/*
 * Lists the sections of a COFF object and, unless only a summary is wanted, the relocations of
 * each with their symbols looked up. For each section the object gives a RelocationRun, which
 * bounds the walk; a RelocationCursor yields the entries of that run, and a CoffSymbolCursor turns
 * each entry's symbol index into a name. Text and JSON take the same path, but the text spells out
 * why a name or an entry is missing where the JSON gives null or two counts to compare.
 */
#include <string>

#include "pe/relocation_types.h"
#include "report/format_names.h"
#include "report/object_blocks.h"
#include "report/section_fields.h"

namespace quillon {
namespace {

// A long name is kept in the string table, so a bad offset leaves no text to show; the note takes
// its place.
void write_long_name(const SymbolName& name, TextSink& out) {
    if (name.outside) {
        out.text("(outside the string table)");
    } else {
        out.begin(Style::SectionName).name(name.text).end();
    }
}

void write_relocations(const CoffObject& object, const RelocationRun& run, TextSink& out) {
    const ImageBuffer& file = object.file();
    const CoffSymbolCursor symbols(file, object.symbol_table());
    RelocationCursor relocations(file, run);
    while (const std::optional<Relocation> relocation = relocations.next()) {
        // The symbol is read before the line begins: a read that fails
        // leaves no part of a line.
        const std::optional<CoffSymbol> symbol = symbols.at(relocation->SymbolTableIndex);
        const char* type = relocation_type_name(object.header().Machine, relocation->Type);
        out.text("      ").begin(Style::Number).hex(relocation->VirtualAddress, 8).end().text(" ");
        out.padded_name(type ? type : "unknown", 31).text(" (").hex(relocation->Type, 4).text(") [");
        out.decimal(relocation->SymbolTableIndex).text("] ");
        // Three cases are kept apart: an index that leads to no symbol, a symbol whose name offset
        // lies outside the string table, shown as a slash and that offset, and a symbol with a
        // readable name. The second relies on the offset being set whenever the name is outside.
        if (!symbol) {
            out.text("(no such symbol)");
        } else if (symbol->name.outside) {
            out.text("/").decimal(*symbol->name.offset).text(" (outside the string table)");
        } else {
            out.symbol(symbol->name.text);
        }
        out.end_line();
    }
    // The three members are positions in the table, not lengths, so first is taken off both
    // numbers. With first 1, in_file 41 and count 101 the line says 40 of the 100.
    if (run.in_file < run.count) {
        out.text("      (the file holds ")
            .decimal(run.in_file - run.first)
            .text(" of the ")
            .decimal(run.count - run.first)
            .text(" relocations: the walk ends at its end)")
            .end_line();
    }
}

}  // namespace

void object_sections(const CoffObject& object, bool summary, TextSink& out) {
    const std::uint32_t count = object.header().NumberOfSections;
    out.begin(Style::Heading).text("Sections (").decimal(count).text(")").end().end_line();
    for (std::uint32_t i = 0; i < count; ++i) {
        const Section s = object.section(i);
        const std::optional<SymbolName> long_name = object.long_section_name(s.Name);
        // Sections are fetched from 0 but shown from 1, the numbering that COFF symbols use to
        // refer to them.
        out.text("  [").decimal(i + 1).text("] ").begin(Style::SectionName).name(s.Name).end();
        // The " = " is written while the argument is evaluated, hence before write_long_name
        // prints anything.
        if (long_name) write_long_name(*long_name, out.text(" = "));
        out.text(": ").begin(Style::Number).hex(s.Characteristics, 8).end();
        const std::vector<std::string> names = section_characteristics_names(s.Characteristics);
        if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
        out.end_line();
        out.text("      data at ")
            .hex(s.PointerToRawData, 8)
            .text(" x ")
            .hex(s.SizeOfRawData, 8)
            .text(", virtual ")
            .hex(s.VirtualAddress, 8)
            .text(" x ")
            .hex(s.VirtualSize, 8)
            .end_line();
        const RelocationRun run = object.relocations(s);
        out.text("      relocations at ").hex(s.PointerToRelocations, 8).text(" x ").decimal(run.count - run.first);
        // On overflow the section header's own 16-bit count is too small, and the first relocation
        // entry holds the real one; it is not a relocation itself, which is why run.first is taken
        // off the count.
        if (run.overflow) out.text(" (counted by the first)");
        out.text(", line numbers at ")
            .hex(s.PointerToLinenumbers, 8)
            .text(" x ")
            .decimal(s.NumberOfLinenumbers)
            .end_line();
        if (!summary) write_relocations(object, run, out);
    }
}

void object_sections(const CoffObject& object, bool summary, JsonSink& out) {
    const ImageBuffer& file = object.file();
    const CoffSymbolCursor symbols(file, object.symbol_table());
    const std::uint32_t count = object.header().NumberOfSections;
    out.key("sections").begin_array();
    for (std::uint32_t i = 0; i < count; ++i) {
        const Section s = object.section(i);
        out.begin_object();
        out.key("index").uint(i + 1);
        out.key("Name").name(s.Name);
        out.key("long_name");
        const std::optional<SymbolName> long_name = object.long_section_name(s.Name);
        // Null stands both for a section without a long name and for one whose name lies outside
        // the string table.
        long_name && !long_name->outside ? out.name(long_name->text) : out.null();
        section_fields(s, out);
        const RelocationRun run = object.relocations(s);
        out.key("relocation_count").uint(run.count - run.first);
        // Fewer in the file than "relocation_count" means the table is cut short by the end of the
        // file; the JSON has no other sign of it.
        out.key("relocations_in_file").uint(run.in_file - run.first);
        // A summary leaves the "relocations" key out, so that it is not mistaken for a section
        // with an empty list.
        if (summary) {
            out.end_object();
            continue;
        }
        out.key("relocations").begin_array();
        RelocationCursor relocations(file, run);
        while (const std::optional<Relocation> relocation = relocations.next()) {
            const std::optional<CoffSymbol> symbol = symbols.at(relocation->SymbolTableIndex);
            out.begin_object();
            out.key("VirtualAddress").uint(relocation->VirtualAddress);
            out.key("SymbolTableIndex").uint(relocation->SymbolTableIndex);
            // A missing symbol and a name outside the string table both come out as no symbol;
            // "SymbolTableIndex" still shows what the entry asked for.
            out.symbol("symbol", symbol && !symbol->name.outside ? std::optional<std::string_view>(symbol->name.text)
                                                                 : std::nullopt);
            out.key("Type").uint(relocation->Type);
            out.key("Type_name").text_or_null(relocation_type_name(object.header().Machine, relocation->Type));
            out.end_object();
        }
        out.end_array();
        out.end_object();
    }
    out.end_array();
}

}  // namespace quillon
