/*
 * Writes the export directory in three forms: a short text list of named exports, a JSON object,
 * and a full text listing that goes through the address table. Each asks the image where the
 * directory lies, decodes it at that file offset, and only then builds cursors from the file, the
 * RVA map and the decoded directory. A cursor is pulled with next() until it gives an empty
 * optional. Names come out of the cursors as file offsets, with 0 standing for none, and are read
 * from the file as they are written.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/export_functions.h"
#include "pe/exports.h"
#include "report/blocks/import_lists.h"
#include "report/directory_heading.h"
#include "report/format_names.h"

namespace quillon {

void exports(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT);
    // Absent and NotInSection each get a line of their own and return, so where.offset is read
    // only past both tests.
    if (where.place == DirectoryLocation::Place::Absent) {
        out.text("Exports: (none)").end_line();
        return;
    }
    if (where.place == DirectoryLocation::Place::NotInSection) {
        out.text("Exports: (RVA ").hex(where.rva, 0).text(" not in any section)").end_line();
        return;
    }
    // Bounded before the heading, so a cut-off directory prints nothing.
    const ExportDirectory directory = decode_export_directory(file, where.offset);
    // The counts are those the directory declares. The list below can be shorter than
    // NumberOfNames, since names with offset 0 are skipped.
    out.begin(Style::Heading)
        .text("Exports (")
        .decimal(directory.NumberOfNames)
        .text(" by name, ")
        .decimal(directory.NumberOfFunctions)
        .text(" by ordinal)")
        .end()
        .end_line();

    ExportNameCursor names(file, map, directory);
    while (const std::optional<ExportName> name = names.next()) {
        if (name->name_offset == 0) continue;
        out.text("  ")
            .begin(Style::Minor)
            .text("[")
            .decimal(name->ordinal, 4)
            .text("]")
            .end()
            .text(" ")
            .begin(Style::Decoded)
            .symbol(cstring_at(file, name->name_offset))
            .end()
            .end_line();
    }
}

void exports(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT);
    out.key("exports").begin_object();
    // The object is opened before this test and closed after it, so a directory that can't be
    // located still leaves the JSON balanced, without the members below.
    if (write_directory_location(out, where)) {
        const ExportDirectory directory = decode_export_directory(file, where.offset);
        out.key("Characteristics").uint(directory.Characteristics);
        out.key("TimeDateStamp").uint(directory.TimeDateStamp);
        out.key("MajorVersion").uint(directory.MajorVersion);
        out.key("MinorVersion").uint(directory.MinorVersion);
        out.key("Name").uint(directory.Name);
        out.key("Base").uint(directory.Base);
        out.key("NumberOfFunctions").uint(directory.NumberOfFunctions);
        out.key("NumberOfNames").uint(directory.NumberOfNames);
        out.key("AddressOfFunctions").uint(directory.AddressOfFunctions);
        out.key("AddressOfNames").uint(directory.AddressOfNames);
        out.key("AddressOfNameOrdinals").uint(directory.AddressOfNameOrdinals);
        // A Name RVA of 0 skips the map and passes offset 0 on, the same value the forwarder
        // lookup below uses for no string.
        out.key("dll_name").name_or_null(string_at(file, directory.Name != 0 ? map.to_offset(directory.Name) : 0));
        out.key("names").begin_array();
        ExportNameCursor names(file, map, directory);
        while (const std::optional<ExportName> name = names.next()) {
            // Skipped before begin_object, so an unplaced name leaves no empty object in the
            // array.
            if (name->name_offset == 0) continue;
            out.begin_object();
            out.key("ordinal").uint(name->ordinal);
            out.symbol("name", cstring_at(file, name->name_offset));
            out.end_object();
        }
        out.end_array();
        // The address table in full, every entry by ordinal (its names are
        // in `names`).
        out.key("functions").begin_array();
        // Takes the data directory entry too: in the PE format, a function RVA inside the export
        // directory's own range points to a forwarder string, not to code.
        ExportFunctionCursor functions(file, map, directory, image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_EXPORT));
        while (const std::optional<ExportFunction> function = functions.next()) {
            out.begin_object();
            out.key("ordinal").uint(function->ordinal);
            out.key("rva").uint(function->rva);
            // Offset 0 covers two cases here, a plain function and a forwarder whose string has no
            // offset; exports_in_full tells them apart.
            out.key("forwarder").name_or_null(string_at(file, function->forwarder ? function->forwarder_offset : 0));
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

void exports_in_full(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const RvaMap& map = image.map();
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_EXPORT);
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (!print_directory_heading(out, "Exports, in full", where)) return;
    const ExportDirectory directory = decode_export_directory(file, where.offset);
    out.text("  Name            : ");
    // Both values are tested: the RVA must be set and must also map to an offset. Otherwise a dash
    // is printed.
    if (const std::uint32_t name = map.to_offset(directory.Name); name != 0 && directory.Name != 0) {
        out.begin(Style::Decoded).name(cstring_at(file, name)).end().end_line();
    } else {
        out.styled(Style::Minor, "-").end_line();
    }
    out.text("  TimeDateStamp   : ")
        .begin(Style::Number)
        .hex(directory.TimeDateStamp, 8)
        .end()
        .text(" (")
        .styled(Style::Decoded, timestamp_text(directory.TimeDateStamp))
        .text(")")
        .end_line();
    out.text("  Version         : ")
        .begin(Style::Number)
        .decimal(directory.MajorVersion)
        .text(".")
        .decimal(directory.MinorVersion)
        .end()
        .end_line();
    out.text("  Base            : ").begin(Style::Number).decimal(directory.Base).end().end_line();
    out.text("  Functions       : ")
        .begin(Style::Number)
        .decimal(directory.NumberOfFunctions)
        .end()
        .text(" entries in the address table, ")
        .begin(Style::Number)
        .decimal(directory.NumberOfNames)
        .end()
        .text(" names")
        .end_line();

    ExportFunctionCursor functions(file, map, directory, entry);
    // One line for each entry the cursor gives, named or not, so exports without a name show here
    // but not in the short list.
    while (const std::optional<ExportFunction> function = functions.next()) {
        out.text("  ")
            .begin(Style::Minor)
            .text("[")
            .decimal(function->ordinal, 4)
            .text("]")
            .end()
            .text(" ")
            .hex(function->rva, 8);
        if (function->forwarder) {
            out.text(" -> ");
            if (function->forwarder_offset != 0) {
                out.begin(Style::DllName).name(cstring_at(file, function->forwarder_offset)).end();
            } else {
                out.styled(Style::Minor, "(not in any section)");
            }
        }
        bool first = true;
        // names() goes with the entry that the last next() gave, so it is read before the loop
        // moves on. An entry may have several names or none. With offsets 0, A and B, the 0 is
        // passed over and the other two are parted by a comma, because first is cleared only after
        // a name is written.
        for (const std::uint32_t name : functions.names()) {
            if (name == 0) continue;
            out.text(first ? " " : ", ").begin(Style::Decoded).symbol(cstring_at(file, name)).end();
            first = false;
        }
        out.end_line();
    }
}

}  // namespace quillon
