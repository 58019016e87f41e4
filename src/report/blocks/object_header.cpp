/*
 * Describes files that are not linked images: COFF objects, import objects, and anonymous or
 * bitcode objects, each as text and as JSON. A COFF header arrives already parsed in CoffObject,
 * an import object is parsed here by read_import_object, and an anonymous header is read field by
 * field from offset 0. Small helpers for the machine and the timestamp keep those two values in
 * the same form across the three kinds. The JSON side keeps raw numbers beside their decoded
 * names, with null where there is no name.
 */
#include <span>
#include <string>

#include "image/field.h"
#include "image/pe_format.h"
#include "pe/import_object.h"
#include "report/format_names.h"
#include "report/object_blocks.h"

namespace quillon {
namespace {

// The raw value is printed even when machine_description has no text for it, so an "unknown"
// machine can still be told from another.
void machine_line(std::uint16_t machine, TextSink& out) {
    const char* description = machine_description(machine);
    out.text("  machine        : ")
        .styled(Style::Decoded, description ? description : "unknown")
        .text(" (")
        .begin(Style::Number)
        .hex(machine, 4)
        .end()
        .text(")")
        .end_line();
}

void timestamp_line(std::uint32_t stamp, TextSink& out) {
    out.text("  timestamp      : ")
        .begin(Style::Number)
        .hex(stamp, 8)
        .end()
        .text(" (")
        .styled(Style::Decoded, timestamp_text(stamp))
        .text(")")
        .end_line();
}

void machine_members(std::uint16_t machine, JsonSink& out) {
    out.key("Machine").uint(machine);
    out.key("Machine_description").text_or_null(machine_description(machine));
}

// The raw stamp is kept because the text may be missing: when rfc3339_stamp gives nothing,
// "TimeDateStamp_text" is null. The key is written first, and either branch then supplies exactly
// one value for it.
void timestamp_members(std::uint32_t stamp, JsonSink& out) {
    out.key("TimeDateStamp").uint(stamp);
    const std::optional<std::string> text = rfc3339_stamp(stamp);
    out.key("TimeDateStamp_text");
    text ? out.text(*text) : out.null();
}

// The span copies nothing: it points at the field's bytes as field_at finds them, so it must not
// be kept longer than the file buffer. The whole header is viewed from offset 0, as an anonymous
// object begins with it.
std::span<const std::uint8_t> class_id(const ImageBuffer& file) {
    using H = pe::ANON_OBJECT_HEADER;
    return {field_at<H::ClassID>(file.view<H>(0)), H::ClassID::width};
}

}  // namespace

// There is no default case, so a compiler can warn when a new FileKind is not listed. Unknown, and
// a value that matches no enumerator, fall through to the last return.
const char* file_kind_name(FileKind kind) {
    switch (kind) {
        case FileKind::Image: return "image";
        case FileKind::Object: return "object";
        case FileKind::BigObject: return "big_object";
        case FileKind::ImportObject: return "import_object";
        case FileKind::AnonymousObject: return "anonymous_object";
        case FileKind::LlvmBitcode: return "llvm_bitcode";
        case FileKind::Archive: return "archive";
        case FileKind::Unknown: break;
    }
    return "unknown";
}

void object_header(const CoffObject& object, TextSink& out) {
    const ObjectHeader& header = object.header();
    out.styled(Style::Heading, header.big ? "COFF big object" : "COFF object").end_line();
    machine_line(header.Machine, out);
    // The two header forms differ: version and flags are shown for a big object, while
    // characteristics and the optional header size are shown for an ordinary one.
    if (header.big) {
        out.text("  version        : ").decimal(header.Version).end_line();
        out.text("  flags          : ").hex(header.Flags, 8).end_line();
    }
    out.text("  sections       : ").begin(Style::Number).decimal(header.NumberOfSections).end().end_line();
    timestamp_line(header.TimeDateStamp, out);
    out.text("  symtab offset  : ").begin(Style::Minor).hex(header.PointerToSymbolTable, 8).end().end_line();
    out.text("  symbols        : ").decimal(header.NumberOfSymbols).end_line();
    if (!header.big) {
        out.text("  characteristics: ").begin(Style::Number).hex(header.Characteristics, 4).end();
        const std::vector<std::string> names = file_characteristics_names(header.Characteristics);
        // With no flag names the parentheses are left out altogether rather than printed empty.
        if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
        out.end_line();
        if (header.SizeOfOptionalHeader != 0) {
            out.text("  optional header: ").decimal(header.SizeOfOptionalHeader).text(" bytes (not read)").end_line();
        }
    }
}

void object_header(const CoffObject& object, JsonSink& out) {
    const ObjectHeader& header = object.header();
    out.key("file_header").begin_object();
    machine_members(header.Machine, out);
    if (header.big) {
        out.key("Version").uint(header.Version);
        out.key("Flags").uint(header.Flags);
    }
    out.key("NumberOfSections").uint(header.NumberOfSections);
    timestamp_members(header.TimeDateStamp, out);
    out.key("PointerToSymbolTable").uint(header.PointerToSymbolTable);
    out.key("NumberOfSymbols").uint(header.NumberOfSymbols);
    // Fields that the other header form lacks are left out, not written as null, so a reader tells
    // the forms apart by which keys are present.
    if (!header.big) {
        out.key("SizeOfOptionalHeader").uint(header.SizeOfOptionalHeader);
        out.key("Characteristics").uint(header.Characteristics);
        out.key("Characteristics_names").texts(file_characteristics_names(header.Characteristics));
    }
    out.end_object();
}

void import_object(const ImageBuffer& file, TextSink& out) {
    const ImportObject import = read_import_object(file);
    out.styled(Style::Heading, "Import object").end_line();
    machine_line(import.Machine, out);
    out.text("  version        : ").decimal(import.Version).end_line();
    timestamp_line(import.TimeDateStamp, out);
    out.text("  size of data   : ").decimal(import.SizeOfData);
    // SizeOfData is what the header claims; when the data was cut, the bytes really there are the
    // file size less the header. A file of 100 bytes with a 20 byte header has 80.
    if (import.data_cut)
        out.text(" (cut to ").decimal(file.size() - pe::IMPORT_OBJECT_HEADER::size).text(" by the end of the file)");
    out.end_line();
    out.text("  DLL            : ").begin(Style::Decoded).name(import.dll).end().end_line();
    out.text("  symbol         : ").name(import.symbol).end_line();
    const char* type = import_type_name(import.Type);
    out.text("  type           : ").text(type ? type : "unknown").text(" (").decimal(import.Type).text(")").end_line();
    const char* name_type = import_name_type_name(import.NameType);
    out.text("  name type      : ")
        .text(name_type ? name_type : "unknown")
        .text(" (")
        .decimal(import.NameType)
        .text(")")
        .end_line();
    // One header field serves as either an ordinal or a hint. Name type 0 means import by ordinal,
    // so there is no imported name to print; with the other types the number is a hint and
    // import_name works out the name.
    if (import.NameType == 0) {
        out.text("  ordinal        : ").begin(Style::Number).decimal(import.OrdinalOrHint).end().end_line();
    } else {
        out.text("  hint           : ").decimal(import.OrdinalOrHint).end_line();
        out.text("  imported name  : ").begin(Style::Decoded).name(import_name(import)).end().end_line();
    }
}

void import_object(const ImageBuffer& file, JsonSink& out) {
    const ImportObject import = read_import_object(file);
    out.key("import_object").begin_object();
    out.key("Version").uint(import.Version);
    machine_members(import.Machine, out);
    timestamp_members(import.TimeDateStamp, out);
    out.key("SizeOfData").uint(import.SizeOfData);
    // The field keeps its double name here: a reader must look at "NameType" to know whether it
    // holds an ordinal (0) or a hint.
    out.key("OrdinalOrHint").uint(import.OrdinalOrHint);
    out.key("Type").uint(import.Type);
    out.key("Type_name").text_or_null(import_type_name(import.Type));
    out.key("NameType").uint(import.NameType);
    out.key("NameType_name").text_or_null(import_name_type_name(import.NameType));
    out.key("symbol").name(import.symbol);
    out.key("dll_name").name(import.dll);
    // Only name type 4 carries a separate export name. The key is still written for the others,
    // with null, so the set of keys does not depend on the type.
    out.key("export_name");
    import.NameType == 4 ? out.name(import.export_name) : out.null();
    out.key("imported_name");
    import.NameType == 0 ? out.null() : out.name(import_name(import));
    out.key("data_cut").boolean(import.data_cut);
    out.end_object();
}

void opaque_object(const ImageBuffer& file, FileKind kind, TextSink& out) {
    // Bitcode must be dealt with before the header is viewed, since it does not begin with an
    // ANON_OBJECT_HEADER and its bytes would be read as nonsense fields.
    if (kind == FileKind::LlvmBitcode) {
        out.styled(Style::Heading, "LLVM bitcode").end_line();
        out.text("  (a link-time optimisation object: its code is the compiler's own, not decoded)").end_line();
        return;
    }
    using H = pe::ANON_OBJECT_HEADER;
    out.styled(Style::Heading, "Anonymous object").end_line();
    const std::uint8_t* header = file.view<H>(0);
    machine_line(load<H::Machine>(header), out);
    out.text("  version        : ").decimal(load<H::Version>(header)).end_line();
    timestamp_line(load<H::TimeDateStamp>(header), out);
    out.text("  class ID       : ").hex_bytes(class_id(file)).end_line();
    out.text("  size of data   : ").decimal(load<H::SizeOfData>(header)).end_line();
    out.text("  (a link-time code generation object: its data is the compiler's own, not decoded)").end_line();
}

void opaque_object(const ImageBuffer& file, FileKind kind, JsonSink& out) {
    // Bitcode adds no key at all here, unlike the text form, which prints a heading and a note.
    if (kind == FileKind::LlvmBitcode) return;
    using H = pe::ANON_OBJECT_HEADER;
    const std::uint8_t* header = file.view<H>(0);
    out.key("anonymous_object").begin_object();
    out.key("Version").uint(load<H::Version>(header));
    machine_members(load<H::Machine>(header), out);
    timestamp_members(load<H::TimeDateStamp>(header), out);
    out.key("ClassID").hex_bytes(class_id(file));
    out.key("SizeOfData").uint(load<H::SizeOfData>(header));
    out.end_object();
}

}  // namespace quillon
