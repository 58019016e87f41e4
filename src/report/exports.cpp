/*
 * Prints the export block of the text report: it locates the directory, decodes its fixed part for
 * the two counts in the heading, then walks the names with a cursor, one line each. An absent or
 * unmapped directory ends the block after one line.
 */
#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/exports.h"
#include "report/stages.h"

namespace quillon {

void print_exports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out) {
    const DirectoryLocation where =
        locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    if (where.place == DirectoryLocation::Place::Absent) {
        out.text("Exports: (none)").end_line();
        return;
    }
    if (where.place == DirectoryLocation::Place::NotInSection) {
        out.text("Exports: (RVA ").hex(where.rva, 0).text(" not in any section)").end_line();
        return;
    }
    // Bounded before the heading, so a cut-off directory prints nothing.
    const ExportDirectory directory = decode_export_directory(image, where.offset);
    out.begin(Style::Heading).text("Exports (").decimal(directory.NumberOfNames).text(" by name, ")
        .decimal(directory.NumberOfFunctions).text(" by ordinal)").end().end_line();

    ExportNameCursor names(image, map, directory);
    while (const std::optional<ExportName> name = names.next()) {
        // An entry whose name offset is 0 has no text to read, so it gets no line; the heading's
        // count, taken from NumberOfNames, can therefore exceed the lines below it.
        if (name->name_offset == 0) continue;
        out.text("  ").begin(Style::Minor).text("[").decimal(name->ordinal, 4).text("]").end().text(" ")
            .begin(Style::Decoded).name(cstring_at(image, name->name_offset)).end().end_line();
    }
}

}  // namespace quillon
