/*
 * Prints the headers field by field in a full text form, and lists the data directories and the
 * sections with their flags and long names. Small helpers share one layout: label starts a line
 * and leaves it open, and the field helpers add a value and end it. The full JSON forms of the
 * headers and sections only forward to the shorter blocks' JSON overloads, so their keys are the
 * same. The data directories have a JSON form of their own, and both of their forms look up the
 * section that holds an address.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/string_table.h"
#include "report/format_names.h"

namespace quillon {
namespace {

// Pads the name to 28 columns so the colons line up: Magic has 5 characters and gets 23 spaces.
// The size test matters because the subtraction is unsigned; a name of 30 would wrap to a huge
// count. The line stays open for the caller to add a value and end it.
void label(TextSink& out, std::string_view name) {
    out.text("  ").text(name);
    if (name.size() < 28) out.text(std::string(28 - name.size(), ' '));
    out.text(": ");
}

// digits is the width for the field's type; the value is widened to 64 bits so that one helper
// serves 16-, 32- and 64-bit fields.
void hex_field(TextSink& out, std::string_view name, std::uint64_t value, int digits) {
    label(out, name);
    out.begin(Style::Number).hex(value, digits).end().end_line();
}

void decimal_field(TextSink& out, std::string_view name, std::uint64_t value) {
    label(out, name);
    out.begin(Style::Number).decimal(value).end().end_line();
}

// Joins the two halves of a version with a dot, so 14 and 3 read as 14.3.
void version_field(TextSink& out, std::string_view name, std::uint32_t major, std::uint32_t minor) {
    label(out, name);
    out.begin(Style::Number).decimal(major).text(".").decimal(minor).end().end_line();
}

// The number is printed even when no flag has a name; the parentheses are then left out, so no
// empty pair appears.
void flags_field(TextSink& out, std::string_view name, std::uint32_t value, int digits,
                 const std::vector<std::string>& names) {
    label(out, name);
    out.begin(Style::Number).hex(value, digits).end();
    if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
    out.end_line();
}

// Second half of a line: the caller has already written the label and number, and this ends the
// line. A null description prints as unknown.
void described(TextSink& out, const char* description) {
    out.text(" (").styled(Style::Decoded, description ? description : "unknown").text(")").end_line();
}

}  // namespace

void dos_header_in_full(const PeImage& image, TextSink& out) {
    const DosHeader& dos = image.dos_header();
    // separator is empty before the first value and a space from then on, so the list has no
    // leading or trailing blank.
    const auto numbers = [&](std::string_view name, const auto& values) {
        label(out, name);
        out.begin(Style::Number);
        const char* separator = "";
        for (const std::uint16_t value : values) {
            out.text(separator).hex(value, 4);
            separator = " ";
        }
        out.end().end_line();
    };
    out.styled(Style::Heading, "DOS header, in full").end_line();
    hex_field(out, "e_magic", dos.e_magic, 4);
    hex_field(out, "e_cblp", dos.e_cblp, 4);
    hex_field(out, "e_cp", dos.e_cp, 4);
    hex_field(out, "e_crlc", dos.e_crlc, 4);
    hex_field(out, "e_cparhdr", dos.e_cparhdr, 4);
    hex_field(out, "e_minalloc", dos.e_minalloc, 4);
    hex_field(out, "e_maxalloc", dos.e_maxalloc, 4);
    hex_field(out, "e_ss", dos.e_ss, 4);
    hex_field(out, "e_sp", dos.e_sp, 4);
    hex_field(out, "e_csum", dos.e_csum, 4);
    hex_field(out, "e_ip", dos.e_ip, 4);
    hex_field(out, "e_cs", dos.e_cs, 4);
    hex_field(out, "e_lfarlc", dos.e_lfarlc, 4);
    hex_field(out, "e_ovno", dos.e_ovno, 4);
    numbers("e_res", dos.e_res);
    hex_field(out, "e_oemid", dos.e_oemid, 4);
    hex_field(out, "e_oeminfo", dos.e_oeminfo, 4);
    numbers("e_res2", dos.e_res2);
    hex_field(out, "e_lfanew", dos.e_lfanew, 8);
}

// The JSON form of the DOS header is complete as it is, so the full block has the same dos_header
// key; writing both blocks into one object would repeat that key.
void dos_header_in_full(const PeImage& image, JsonSink& out) { dos_header(image, out); }

void file_header_in_full(const PeImage& image, TextSink& out) {
    const FileHeader& file_header = image.file_header();
    out.styled(Style::Heading, "File header, in full").end_line();
    label(out, "Machine");
    out.begin(Style::Number).hex(file_header.Machine, 4).end();
    described(out, machine_description(file_header.Machine));
    decimal_field(out, "NumberOfSections", file_header.NumberOfSections);
    label(out, "TimeDateStamp");
    out.begin(Style::Number).hex(file_header.TimeDateStamp, 8).end();
    out.text(" (").styled(Style::Decoded, timestamp_text(file_header.TimeDateStamp)).text(")").end_line();
    hex_field(out, "PointerToSymbolTable", file_header.PointerToSymbolTable, 8);
    decimal_field(out, "NumberOfSymbols", file_header.NumberOfSymbols);
    decimal_field(out, "SizeOfOptionalHeader", file_header.SizeOfOptionalHeader);
    flags_field(out, "Characteristics", file_header.Characteristics, 4,
                file_characteristics_names(file_header.Characteristics));
}

void file_header_in_full(const PeImage& image, JsonSink& out) { file_header(image, out); }

void optional_header_in_full(const PeImage& image, TextSink& out) {
    const OptionalHeader& header = image.optional_header();
    out.styled(Style::Heading, "Optional header, in full").end_line();
    label(out, "Magic");
    out.begin(Style::Number).hex(header.Magic, 4).end();
    described(out, magic_description(header.Magic));
    version_field(out, "LinkerVersion", header.MajorLinkerVersion, header.MinorLinkerVersion);
    hex_field(out, "SizeOfCode", header.SizeOfCode, 8);
    hex_field(out, "SizeOfInitializedData", header.SizeOfInitializedData, 8);
    hex_field(out, "SizeOfUninitializedData", header.SizeOfUninitializedData, 8);
    hex_field(out, "AddressOfEntryPoint", header.AddressOfEntryPoint, 8);
    hex_field(out, "BaseOfCode", header.BaseOfCode, 8);
    // PE32+ has no BaseOfData, so the line is left out; the JSON form keeps the key and writes
    // null.
    if (!header.is_pe32_plus) hex_field(out, "BaseOfData", header.BaseOfData, 8);
    hex_field(out, "ImageBase", header.ImageBase, 16);
    hex_field(out, "SectionAlignment", header.SectionAlignment, 8);
    hex_field(out, "FileAlignment", header.FileAlignment, 8);
    version_field(out, "OperatingSystemVersion", header.MajorOperatingSystemVersion,
                  header.MinorOperatingSystemVersion);
    version_field(out, "ImageVersion", header.MajorImageVersion, header.MinorImageVersion);
    version_field(out, "SubsystemVersion", header.MajorSubsystemVersion, header.MinorSubsystemVersion);
    hex_field(out, "Win32VersionValue", header.Win32VersionValue, 8);
    hex_field(out, "SizeOfImage", header.SizeOfImage, 8);
    hex_field(out, "SizeOfHeaders", header.SizeOfHeaders, 8);
    hex_field(out, "CheckSum", header.CheckSum, 8);
    label(out, "Subsystem");
    out.begin(Style::Number).decimal(header.Subsystem).end();
    described(out, subsystem_description(header.Subsystem));
    flags_field(out, "DllCharacteristics", header.DllCharacteristics, 4,
                dll_characteristics_names(header.DllCharacteristics));
    // These four are 32 bits wide in PE32 and 64 in PE32+, so the digits show the width stored in
    // the file.
    const int size_digits = header.is_pe32_plus ? 16 : 8;
    hex_field(out, "SizeOfStackReserve", header.SizeOfStackReserve, size_digits);
    hex_field(out, "SizeOfStackCommit", header.SizeOfStackCommit, size_digits);
    hex_field(out, "SizeOfHeapReserve", header.SizeOfHeapReserve, size_digits);
    hex_field(out, "SizeOfHeapCommit", header.SizeOfHeapCommit, size_digits);
    hex_field(out, "LoaderFlags", header.LoaderFlags, 8);
    decimal_field(out, "NumberOfRvaAndSizes", header.NumberOfRvaAndSizes);
}

void optional_header_in_full(const PeImage& image, JsonSink& out) { optional_header(image, out); }

void data_directories(const PeImage& image, TextSink& out) {
    const OptionalHeader& header = image.optional_header();
    const SectionTable& sections = image.sections();
    out.styled(Style::Heading, "Data directories").end_line();
    out.text("  ").styled(Style::Minor, "#  name            VirtualAddress Size       held by").end_line();
    // Goes over every slot, whatever NumberOfRvaAndSizes says, so the table always has the same
    // number of rows.
    for (unsigned i = 0; i < pe::data_directory_slots; ++i) {
        const DataDirectoryEntry& entry = header.DataDirectory[i];
        const std::string_view name = data_directory_name(i);
        // Pads the name to a 16-character column; the subtraction is unsigned, so names must not
        // be longer than that.
        out.text("  ").decimal(i, 2).text(" ").text(name).text(std::string(16 - name.size(), ' '));
        out.begin(Style::Number).hex(entry.VirtualAddress, 8).end().text("     ").hex(entry.Size, 8).text(" ");
        // The order of the tests decides the result. An empty slot goes first. The certificate
        // table goes before the section lookup, because its file offset could fall within some
        // section's RVA range by chance. A section is preferred to the headers: address 0x200 with
        // SizeOfHeaders 0x400 is credited to the headers only when no section holds it.
        if (entry.VirtualAddress == 0 && entry.Size == 0) {
            out.styled(Style::Minor, "-");
        } else if (i == pe::IMAGE_DIRECTORY_ENTRY_SECURITY) {
            out.styled(Style::Minor, "(a file offset, not an RVA)");
        } else if (const std::optional<std::uint32_t> held = sections.index_holding(entry.VirtualAddress)) {
            out.begin(Style::SectionName).name(sections.at(*held).Name).end();
        } else if (entry.VirtualAddress < header.SizeOfHeaders) {
            out.styled(Style::Minor, "(the headers)");
        } else {
            out.styled(Style::Minor, "(no section)");
        }
        out.end_line();
    }
}

// The table as the default report has it, then what it leaves out: the
// flags by name, the long names, relocations and line numbers.
void sections_in_full(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const FileHeader& file_header = image.file_header();
    const SectionTable& sections = image.sections();
    section_table(image, out);
    out.styled(Style::Heading, "Sections, in full").end_line();
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        // A local object, so a view into its Name stays valid for the whole pass.
        const Section s = sections.at(i);
        // Numbered from 1, as COFF symbols number sections.
        out.text("  [").decimal(i + 1).text("] ").begin(Style::SectionName).name(s.Name).end();
        if (const std::optional<std::string_view> long_name = long_section_name(file, file_header, s.Name)) {
            out.text(" = ").begin(Style::SectionName).name(*long_name).end();
        }
        out.text(": ").begin(Style::Number).hex(s.Characteristics, 8).end();
        const std::vector<std::string> names = section_characteristics_names(s.Characteristics);
        if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
        out.end_line();
        // Printed as soon as one of the four is set; with all of them 0, which is common in linked
        // images, the section takes a single line.
        if (s.PointerToRelocations || s.NumberOfRelocations || s.PointerToLinenumbers || s.NumberOfLinenumbers) {
            out.text("      relocations at ")
                .hex(s.PointerToRelocations, 8)
                .text(" x ")
                .decimal(s.NumberOfRelocations)
                .text(", line numbers at ")
                .hex(s.PointerToLinenumbers, 8)
                .text(" x ")
                .decimal(s.NumberOfLinenumbers)
                .end_line();
        }
    }
}

void sections_in_full(const PeImage& image, JsonSink& out) { section_table(image, out); }

void data_directories(const PeImage& image, JsonSink& out) {
    const OptionalHeader& header = image.optional_header();
    const SectionTable& sections = image.sections();
    out.key("data_directories").begin_array();
    for (unsigned i = 0; i < pe::data_directory_slots; ++i) {
        const DataDirectoryEntry& entry = header.DataDirectory[i];
        out.begin_object();
        out.key("name").text(data_directory_name(i));
        out.key("VirtualAddress").uint(entry.VirtualAddress);
        out.key("Size").uint(entry.Size);
        // The certificate table's address is a file offset: no section holds it.
        out.key("section");
        // Address 0 is ruled out before the lookup, whatever Size says, while the text form needs
        // both to be 0 for its dash. An address in the headers and one in no section both give
        // null here.
        const std::optional<std::uint32_t> held = i == pe::IMAGE_DIRECTORY_ENTRY_SECURITY || entry.VirtualAddress == 0
                                                      ? std::nullopt
                                                      : sections.index_holding(entry.VirtualAddress);
        // The view of Name is made and consumed within this one expression, so it does not outlive
        // the value at() gives.
        out.name_or_null(held ? std::optional<std::string_view>(sections.at(*held).Name) : std::nullopt);
        out.end_object();
    }
    out.end_array();
}

}  // namespace quillon
