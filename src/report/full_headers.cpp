/*
 * Writes the file header, the optional header, the data directories and the section table as
 * aligned text, with raw values beside their decoded meaning. The small helpers at the top each
 * build on label, which starts a line and leaves it open; the helper or the caller then adds the
 * value and must end the line. Everything shown comes from the already decoded headers, except
 * long section names, which are looked up in the image.
 */
#include "image/pe_format.h"
#include "pe/string_table.h"
#include "report/format_names.h"
#include "report/full_blocks.h"
#include "report/stages.h"

namespace quillon {
namespace {

// Pads the name to 28 columns, so "Machine" gets 21 spaces before its colon. The size check keeps
// the unsigned subtraction from wrapping for a longer name, which is written whole and merely
// pushes its colon to the right.
void label(TextSink& out, std::string_view name) {
    out.text("  ").text(name);
    if (name.size() < 28) out.text(std::string(28 - name.size(), ' '));
    out.text(": ");
}

void hex_field(TextSink& out, std::string_view name, std::uint64_t value, int digits) {
    label(out, name);
    out.begin(Style::Number).hex(value, digits).end().end_line();
}

void decimal_field(TextSink& out, std::string_view name, std::uint64_t value) {
    label(out, name);
    out.begin(Style::Number).decimal(value).end().end_line();
}

void version_field(TextSink& out, std::string_view name, std::uint32_t major, std::uint32_t minor) {
    label(out, name);
    out.begin(Style::Number).decimal(major).text(".").decimal(minor).end().end_line();
}

// The caller passes the decoded names along with the value, so one helper serves different flag
// sets. With no names, as for a value of 0, the parentheses are left out.
void flags_field(TextSink& out, std::string_view name, std::uint32_t value, int digits,
                 const std::vector<std::string>& names) {
    label(out, name);
    out.begin(Style::Number).hex(value, digits).end();
    if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
    out.end_line();
}

// Finishes a line that the caller began with label and a number. The description functions give
// null for a value they do not list, which becomes "unknown" here.
void described(TextSink& out, const char* description) {
    out.text(" (").styled(Style::Decoded, description ? description : "unknown").text(")").end_line();
}

}  // namespace

void print_headers_in_full(const ImageBuffer& image, const FileHeader& fh, const OptionalHeader& oh,
                           const SectionTable& sections, TextSink& out) {
    out.styled(Style::Heading, "File header, in full").end_line();
    label(out, "Machine");
    out.begin(Style::Number).hex(fh.Machine, 4).end();
    described(out, machine_description(fh.Machine));
    decimal_field(out, "NumberOfSections", fh.NumberOfSections);
    label(out, "TimeDateStamp");
    out.begin(Style::Number).hex(fh.TimeDateStamp, 8).end();
    out.text(" (").styled(Style::Decoded, timestamp_text(fh.TimeDateStamp)).text(")").end_line();
    hex_field(out, "PointerToSymbolTable", fh.PointerToSymbolTable, 8);
    decimal_field(out, "NumberOfSymbols", fh.NumberOfSymbols);
    decimal_field(out, "SizeOfOptionalHeader", fh.SizeOfOptionalHeader);
    flags_field(out, "Characteristics", fh.Characteristics, 4, file_characteristics_names(fh.Characteristics));

    out.styled(Style::Heading, "Optional header, in full").end_line();
    label(out, "Magic");
    out.begin(Style::Number).hex(oh.Magic, 4).end();
    described(out, magic_description(oh.Magic));
    version_field(out, "LinkerVersion", oh.MajorLinkerVersion, oh.MinorLinkerVersion);
    hex_field(out, "SizeOfCode", oh.SizeOfCode, 8);
    hex_field(out, "SizeOfInitializedData", oh.SizeOfInitializedData, 8);
    hex_field(out, "SizeOfUninitializedData", oh.SizeOfUninitializedData, 8);
    hex_field(out, "AddressOfEntryPoint", oh.AddressOfEntryPoint, 8);
    hex_field(out, "BaseOfCode", oh.BaseOfCode, 8);
    // PE32+ has no BaseOfData field: its ImageBase is 8 bytes wide and takes up that space.
    if (!oh.is_pe32_plus) hex_field(out, "BaseOfData", oh.BaseOfData, 8);
    // Shown with 16 digits in both formats, unlike the stack and heap sizes below, whose width
    // follows the format.
    hex_field(out, "ImageBase", oh.ImageBase, 16);
    hex_field(out, "SectionAlignment", oh.SectionAlignment, 8);
    hex_field(out, "FileAlignment", oh.FileAlignment, 8);
    version_field(out, "OperatingSystemVersion", oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion);
    version_field(out, "ImageVersion", oh.MajorImageVersion, oh.MinorImageVersion);
    version_field(out, "SubsystemVersion", oh.MajorSubsystemVersion, oh.MinorSubsystemVersion);
    hex_field(out, "Win32VersionValue", oh.Win32VersionValue, 8);
    hex_field(out, "SizeOfImage", oh.SizeOfImage, 8);
    hex_field(out, "SizeOfHeaders", oh.SizeOfHeaders, 8);
    hex_field(out, "CheckSum", oh.CheckSum, 8);
    label(out, "Subsystem");
    out.begin(Style::Number).decimal(oh.Subsystem).end();
    described(out, subsystem_description(oh.Subsystem));
    flags_field(out, "DllCharacteristics", oh.DllCharacteristics, 4,
                dll_characteristics_names(oh.DllCharacteristics));
    // The four stack and heap sizes are 8-byte fields in PE32+ and 4-byte fields in PE32, which
    // makes 16 or 8 hex digits.
    const int size_digits = oh.is_pe32_plus ? 16 : 8;
    hex_field(out, "SizeOfStackReserve", oh.SizeOfStackReserve, size_digits);
    hex_field(out, "SizeOfStackCommit", oh.SizeOfStackCommit, size_digits);
    hex_field(out, "SizeOfHeapReserve", oh.SizeOfHeapReserve, size_digits);
    hex_field(out, "SizeOfHeapCommit", oh.SizeOfHeapCommit, size_digits);
    hex_field(out, "LoaderFlags", oh.LoaderFlags, 8);
    decimal_field(out, "NumberOfRvaAndSizes", oh.NumberOfRvaAndSizes);

    out.styled(Style::Heading, "Data directories").end_line();
    out.text("  ").styled(Style::Minor, "#  name            VirtualAddress Size       held by").end_line();
    // Walks every slot of the table whatever NumberOfRvaAndSizes says; that count is only printed
    // above.
    for (unsigned i = 0; i < pe::data_directory_slots; ++i) {
        const DataDirectoryEntry& entry = oh.DataDirectory[i];
        const std::string_view name = data_directory_name(i);
        // The name column is 16 wide. A directory name must fit in it, as the subtraction is
        // unsigned.
        out.text("  ").decimal(i, 2).text(" ").text(name).text(std::string(16 - name.size(), ' '));
        out.begin(Style::Number).hex(entry.VirtualAddress, 8).end().text("     ").hex(entry.Size, 8).text(" ");
        // The order of these tests matters. Only an entry with both fields zero counts as empty;
        // an address of 0 with a size goes on to the later tests.
        if (entry.VirtualAddress == 0 && entry.Size == 0) {
            // The certificate table's VirtualAddress is a file offset, so it must be caught before
            // the section lookup, which could otherwise name an unrelated section.
            out.styled(Style::Minor, "-");
        } else if (i == pe::IMAGE_DIRECTORY_ENTRY_SECURITY) {
            out.styled(Style::Minor, "(a file offset, not an RVA)");
        } else if (const std::optional<std::uint32_t> held = sections.index_holding(entry.VirtualAddress)) {
            // Sections are tried before the headers. With SizeOfHeaders 0x400, an address of 0x250
            // that no section holds is reported as the headers, and one of 0x90000 as no section.
            out.begin(Style::SectionName).name(sections.at(*held).Name).end();
        } else if (entry.VirtualAddress < oh.SizeOfHeaders) {
            out.styled(Style::Minor, "(the headers)");
        } else {
            out.styled(Style::Minor, "(no section)");
        }
        out.end_line();
    }

    out.styled(Style::Heading, "Sections, in full").end_line();
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        const Section s = sections.at(i);
        // Numbers are shown from 1, as COFF numbers its sections, while sections.at counts from 0.
        out.text("  [").decimal(i + 1).text("] ").begin(Style::SectionName).name(s.Name).end();
        // A section name field has room for 8 bytes, so a longer name is kept in the COFF string
        // table and the field holds a reference to it. The file header is passed because that
        // table follows the symbol table it locates. Both forms are shown.
        if (const std::optional<std::string_view> long_name = long_section_name(image, fh, s.Name)) {
            out.text(" = ").begin(Style::SectionName).name(*long_name).end();
        }
        out.text(": ").begin(Style::Number).hex(s.Characteristics, 8).end();
        const std::vector<std::string> names = section_characteristics_names(s.Characteristics);
        if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
        out.end_line();
        // Linked images normally leave these four fields zero, so the line appears only when at
        // least one of them is set.
        if (s.PointerToRelocations || s.NumberOfRelocations || s.PointerToLinenumbers || s.NumberOfLinenumbers) {
            out.text("      relocations at ").hex(s.PointerToRelocations, 8).text(" x ").decimal(s.NumberOfRelocations)
                .text(", line numbers at ").hex(s.PointerToLinenumbers, 8).text(" x ").decimal(s.NumberOfLinenumbers)
                .end_line();
        }
    }
}

}  // namespace quillon
