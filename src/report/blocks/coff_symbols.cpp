/*
 * Reports a COFF symbol table with its string table, symbols and auxiliary records, as text or
 * JSON. The overloads for a PeImage locate the table from the file header and hand it to those
 * that take a file and a table, which do the work for both kinds of caller. A CoffSymbolCursor
 * yields the symbols, and each symbol's aux_kind decides how its auxiliary records are decoded.
 * Counts declared by the file are kept apart from what can be read, and the output states the
 * difference.
 */
#include <string>

#include "pe/coff_symbols.h"
#include "report/blocks.h"
#include "report/object_blocks.h"

namespace quillon {
namespace {

constexpr std::string_view title = "COFF symbol table";

// The pointer and count are passed on as the header states them; locate_coff_symbol_table is what
// relates them to the real file, filling fields such as records_in_file and strings_room.
CoffSymbolTable symbol_table_of(const PeImage& image) {
    const FileHeader& header = image.file_header();
    return locate_coff_symbol_table(image.file(), header.PointerToSymbolTable, header.NumberOfSymbols);
}

// A section number as the format reads it: signed, 1 for the first section.
std::string section_number_text(std::int32_t number) {
    // A special name takes precedence over the digits. An ordinary number, such as 3, has none and
    // comes out as "3".
    if (const char* special = special_section_name(number)) return special;
    return std::to_string(number);
}

// Continues the heading line begun by coff_symbols and leaves it open, so the caller must end the
// line on both the early and the normal return.
void write_string_table(const CoffSymbolTable& table, TextSink& out) {
    out.text("; string table");
    if (!table.strings_size) {
        out.text(": (none in the file)");
        return;
    }
    out.text(": ").decimal(*table.strings_size).text(" bytes at offset ").hex(table.strings_offset, 8);
    // The zero test has to come first: a room of 0 is also below a stated size of 2, and would
    // otherwise be reported as cut by the end of the file. With a size of 4096 and a room of 1000,
    // the second branch prints "cut to 1000".
    if (table.strings_room == 0) {
        out.text(" (under 4: no names)");
    } else if (table.strings_room < *table.strings_size) {
        out.text(" (cut to ").decimal(table.strings_room).text(" by the end of the file)");
    }
}

// A symbol's name is demangled with --demangle; a file name (an auxiliary
// record's) never is.
enum class NameKind { Symbol, File };

// When a name lies outside the string table there is no text to show, so its offset is printed in
// the "/offset" form. That branch dereferences name.offset unchecked: a SymbolName marked outside
// must carry an offset.
void write_name(const SymbolName& name, TextSink& out, NameKind kind) {
    if (name.outside) {
        out.text("/").decimal(*name.offset).text(" (outside the string table)");
    } else {
        kind == NameKind::Symbol ? out.symbol(name.text) : out.name(name.text);
    }
}

// Writes two keys into the object the caller has open. An outside name gives a null name with its
// offset still present; a name with no offset gives null for name_offset, so a reader can tell the
// cases apart.
void write_name(const SymbolName& name, JsonSink& out, NameKind kind) {
    const std::optional<std::string_view> text =
        name.outside ? std::nullopt : std::optional<std::string_view>(name.text);
    // The two calls differ in shape: symbol takes the key as an argument, while name_or_null needs
    // the key written first.
    kind == NameKind::Symbol ? out.symbol("name", text) : out.key("name").name_or_null(text);
    out.key("name_offset");
    name.offset ? out.uint(*name.offset) : out.null();
}

// Prints the records below their symbol's line, each on a line of its own. It reads aux_in_table
// records, not the NumberOfAuxSymbols the symbol declares, and finishes with a note when the two
// differ.
void write_aux_records(const ImageBuffer& file, const CoffSymbolTable& table, const CoffSymbol& symbol, TextSink& out) {
    const AuxKind kind = symbol.aux_kind();
    // Each record is read before its line begins, so that a read that fails
    // (past the read budget) leaves no part of a line.
    constexpr std::string_view indent = "          ";
    // A file name may run across several records, so they are read together as one name and give
    // one line, whereas the other kinds give one line per record.
    if (kind == AuxKind::File) {
        if (symbol.aux_in_table != 0) {
            const SymbolName name = file_name(file, table, symbol);
            out.text(indent).text("file: ");
            write_name(name, out, NameKind::File);
            out.end_line();
        }
    } else {
        for (unsigned i = 0; i < symbol.aux_in_table; ++i) {
            // The kind belongs to the symbol, not the record, so all records of one symbol are
            // decoded the same way. Each case leaves its line open for the shared end_line after
            // the switch.
            switch (kind) {
                case AuxKind::FunctionDefinition: {
                    const FunctionDefinition f = function_definition(file, symbol, i);
                    out.text(indent)
                        .text("function definition: TagIndex ")
                        .decimal(f.TagIndex)
                        .text(", TotalSize ")
                        .hex(f.TotalSize, 8)
                        .text(", PointerToLinenumber ")
                        .hex(f.PointerToLinenumber, 8)
                        .text(", PointerToNextFunction ")
                        .hex(f.PointerToNextFunction, 8);
                    break;
                }
                case AuxKind::FunctionLines: {
                    const FunctionLines f = function_lines(file, symbol, i);
                    out.text(indent)
                        .text("function lines: Linenumber ")
                        .decimal(f.Linenumber)
                        .text(", PointerToNextFunction ")
                        .hex(f.PointerToNextFunction, 8);
                    break;
                }
                case AuxKind::WeakExternal: {
                    const WeakExternal w = weak_external(file, symbol, i);
                    out.text(indent)
                        .text("weak external: TagIndex ")
                        .decimal(w.TagIndex)
                        .text(", Characteristics ")
                        .decimal(w.Characteristics);
                    // The number is already printed; the name is added only if the value has one.
                    if (const char* search = weak_external_search_name(w.Characteristics))
                        out.text(" (").text(search).text(")");
                    break;
                }
                case AuxKind::SectionDefinition: {
                    const SectionDefinition s = section_definition(file, symbol, i);
                    out.text(indent)
                        .text("section definition: Length ")
                        .hex(s.Length, 8)
                        .text(", NumberOfRelocations ")
                        .decimal(s.NumberOfRelocations)
                        .text(", NumberOfLinenumbers ")
                        .decimal(s.NumberOfLinenumbers)
                        .text(", CheckSum ")
                        .hex(s.CheckSum, 8)
                        .text(", Number ")
                        .decimal(s.Number)
                        .text(", Selection ")
                        .decimal(s.Selection);
                    if (const char* selection = comdat_selection_name(s.Selection))
                        out.text(" (").text(selection).text(")");
                    break;
                }
                // File is handled by the branch above and does not arrive here; its label keeps
                // the switch complete over AuxKind. Records of unknown kind are shown as raw
                // bytes.
                case AuxKind::File:
                case AuxKind::Unknown: {
                    const std::span<const std::uint8_t> bytes = aux_bytes(file, symbol, i);
                    out.text(indent).text("auxiliary record: ").hex_bytes(bytes);
                    break;
                }
            }
            out.end_line();
        }
    }
    // This test also keeps the subtraction below positive: 3 declared and 1 in the table prints "2
    // more".
    if (symbol.aux_in_table < symbol.NumberOfAuxSymbols) {
        // Tells which limit stopped the reading. A symbol at index 8 with 1 record read ends at 8
        // + 1 + 1 = 10: if the table counts 10 records, the table ended; if it counts 12, the file
        // did. The record count is widened to 64 bits so that adding it cannot wrap.
        const bool table_ends = symbol.index + 1 + std::uint64_t{symbol.aux_in_table} == table.count;
        out.text(indent)
            .text("(")
            .decimal(symbol.NumberOfAuxSymbols - symbol.aux_in_table)
            .text(table_ends ? " more auxiliary records would pass the table's end: not read)"
                             : " more auxiliary records would pass the end of the file: not read)")
            .end_line();
    }
}

}  // namespace

// Goes through the same writer as a table located by other means, so a change to the output
// belongs in the overload that takes the file and table.
void coff_symbols(const PeImage& image, TextSink& out) { coff_symbols(image.file(), symbol_table_of(image), out); }

void coff_symbols(const PeImage& image, JsonSink& out) { coff_symbols(image.file(), symbol_table_of(image), out); }

void coff_symbols(const ImageBuffer& file, const CoffSymbolTable& table, TextSink& out) {
    // A zero offset is the mark of an absent table. A table with an offset but no records is a
    // different case: it still gets its heading and string table, and stops before the column
    // titles.
    if (table.offset == 0) {
        out.text(title).text(": (none)").end_line();
        return;
    }
    out.styled(Style::Heading, title).text(": ").decimal(table.count).text(" records at offset ").hex(table.offset, 8);
    write_string_table(table, out);
    out.end_line();
    if (table.count == 0) return;
    // The titles are spaced by hand to match the widths used in the rows below, for example 9
    // columns and a space for the section. Change both together.
    out.text("  index   value      section   type   class            aux name").end_line();
    CoffSymbolCursor symbols(file, table);
    while (const std::optional<CoffSymbol> symbol = symbols.next()) {
        // The bracketed number is the symbol's own index in the table, not a running count of the
        // lines; TagIndex values in auxiliary records refer to table indexes.
        out.text("  [").decimal(symbol->index, 5).text("] ").hex(symbol->Value, 8).text(" ");
        out.padded_name(section_number_text(symbol->section()), 9).text(" ").hex(symbol->Type, 4).text(" ");
        const char* storage_class = storage_class_name(symbol->StorageClass);
        // One arm is a C string and the other a std::string, so the result is a temporary
        // std::string that lives until the end of this whole statement. Do not keep a view of it.
        out.padded_name(storage_class ? storage_class : std::to_string(symbol->StorageClass), 16)
            .text(" ")
            .decimal(symbol->NumberOfAuxSymbols, 3)
            .text(" ");
        write_name(symbol->name, out, NameKind::Symbol);
        out.end_line();
        // The symbol's line must be ended before this call, since auxiliary records start lines of
        // their own.
        write_aux_records(file, table, *symbol, out);
    }
    // Without this note a shortened list would look complete: a count of 500 in the heading with
    // 320 records in the file ends with "the file holds 320 of the 500 records".
    if (table.records_in_file < table.count) {
        out.text("  (the file holds ")
            .decimal(table.records_in_file)
            .text(" of the ")
            .decimal(table.count)
            .text(" records: the walk ends at its end)")
            .end_line();
    }
}

// Writes the same table as one JSON member. An absent table is null rather than an empty object,
// so a reader can tell it from a table with no symbols.
void coff_symbols(const ImageBuffer& file, const CoffSymbolTable& table, JsonSink& out) {
    out.key("coff_symbol_table");
    if (table.offset == 0) {
        out.null();
        return;
    }
    out.begin_object();
    out.key("offset").uint(table.offset);
    out.key("NumberOfSymbols").uint(table.count);
    // Standing beside NumberOfSymbols, this shows whether the file cuts the table short; the JSON
    // has no separate note for it.
    out.key("records_in_file").uint(table.records_in_file);
    out.key("string_table");
    // Null here means that no string table was found in the file. Otherwise size is what the table
    // claims and room is what can be used of it.
    if (table.strings_size) {
        out.begin_object();
        out.key("offset").uint(table.strings_offset);
        out.key("size").uint(*table.strings_size);
        out.key("room").uint(table.strings_room);
        out.end_object();
    } else {
        out.null();
    }
    out.key("symbols").begin_array();
    CoffSymbolCursor symbols(file, table);
    while (const std::optional<CoffSymbol> symbol = symbols.next()) {
        out.begin_object();
        out.key("index").uint(symbol->index);
        write_name(symbol->name, out, NameKind::Symbol);
        out.key("Value").uint(symbol->Value);
        out.key("SectionNumber").uint(symbol->SectionNumber);
        // The name is filled for special section numbers alone. An ordinary section gives null,
        // and its number is read from SectionNumber.
        out.key("section").text_or_null(special_section_name(symbol->section()));
        out.key("Type").uint(symbol->Type);
        out.key("StorageClass").uint(symbol->StorageClass);
        out.key("StorageClass_name").text_or_null(storage_class_name(symbol->StorageClass));
        out.key("NumberOfAuxSymbols").uint(symbol->NumberOfAuxSymbols);
        out.key("aux").begin_array();
        const AuxKind kind = symbol->aux_kind();
        // The array gets at most one element for a file symbol, because its records together form
        // one name.
        if (kind == AuxKind::File) {
            if (symbol->aux_in_table != 0) {
                // The object stays open across the next call, since write_name adds its name and
                // name_offset keys to it.
                out.begin_object().key("kind").text("file");
                write_name(file_name(file, table, *symbol), out, NameKind::File);
                out.end_object();
            }
        } else {
            for (unsigned i = 0; i < symbol->aux_in_table; ++i) {
                out.begin_object();
                // Each case writes its own "kind" first, which tells a reader which keys follow.
                // The kind is the same for all records of a symbol.
                switch (kind) {
                    case AuxKind::FunctionDefinition: {
                        const FunctionDefinition f = function_definition(file, *symbol, i);
                        out.key("kind").text("function_definition");
                        out.key("TagIndex").uint(f.TagIndex);
                        out.key("TotalSize").uint(f.TotalSize);
                        out.key("PointerToLinenumber").uint(f.PointerToLinenumber);
                        out.key("PointerToNextFunction").uint(f.PointerToNextFunction);
                        break;
                    }
                    case AuxKind::FunctionLines: {
                        const FunctionLines f = function_lines(file, *symbol, i);
                        out.key("kind").text("function_lines");
                        out.key("Linenumber").uint(f.Linenumber);
                        out.key("PointerToNextFunction").uint(f.PointerToNextFunction);
                        break;
                    }
                    case AuxKind::WeakExternal: {
                        const WeakExternal w = weak_external(file, *symbol, i);
                        out.key("kind").text("weak_external");
                        out.key("TagIndex").uint(w.TagIndex);
                        out.key("Characteristics").uint(w.Characteristics);
                        out.key("search").text_or_null(weak_external_search_name(w.Characteristics));
                        break;
                    }
                    case AuxKind::SectionDefinition: {
                        const SectionDefinition s = section_definition(file, *symbol, i);
                        out.key("kind").text("section_definition");
                        out.key("Length").uint(s.Length);
                        out.key("NumberOfRelocations").uint(s.NumberOfRelocations);
                        out.key("NumberOfLinenumbers").uint(s.NumberOfLinenumbers);
                        out.key("CheckSum").uint(s.CheckSum);
                        out.key("Number").uint(s.Number);
                        // "Selection" is the raw number and "selection" its name or null. The keys
                        // differ only in case, so a consumer must compare them exactly.
                        out.key("Selection").uint(s.Selection);
                        out.key("selection").text_or_null(comdat_selection_name(s.Selection));
                        break;
                    }
                    case AuxKind::File:
                    case AuxKind::Unknown:
                        out.key("kind").text("unknown");
                        out.key("bytes").hex_bytes(aux_bytes(file, *symbol, i));
                        break;
                }
                out.end_object();
            }
        }
        out.end_array();
        // Zero when the declared records were all read; 3 declared with 1 in the table gives 2.
        // Despite the key's name, records cut off by the end of the file count as well. The
        // subtraction relies on aux_in_table not exceeding the declared number.
        out.key("aux_past_table").uint(symbol->NumberOfAuxSymbols - symbol->aux_in_table);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

}  // namespace quillon
