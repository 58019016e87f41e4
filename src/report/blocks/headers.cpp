/*
 * Writes the DOS header, file header, optional header and section table, each as a pair of
 * overloads chosen by the sink type. The text forms are a short selection with some numbers
 * decoded beside their raw value, while the JSON forms give the fields under their PE names. The
 * functions read the headers through the image and keep no state between calls. The JSON overloads
 * also serve the in-full blocks, and the text section table is printed again at the head of the
 * full section listing, so a change here shows there too.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/string_table.h"
#include "report/format_names.h"
#include "report/section_fields.h"

namespace quillon {

void dos_header(const PeImage& image, TextSink& out) {
    const DosHeader& dos = image.dos_header();
    out.styled(Style::Heading, "DOS header").end_line();
    // The magic's two bytes as characters: always 'MZ' once the header is accepted.
    const char magic_text[] = {'\'', static_cast<char>(dos.e_magic & 0xff), static_cast<char>(dos.e_magic >> 8), '\''};
    // The array has no terminating null, so the view takes its length, 4, from sizeof. For 0x5a4d
    // the low byte 0x4d comes first as M and the high byte 0x5a second as Z, which is their order
    // in the file.
    out.text("  e_magic   : ")
        .begin(Style::Number)
        .hex(dos.e_magic, 4)
        .end()
        .text(" (")
        .styled(Style::Decoded, std::string_view(magic_text, sizeof magic_text))
        .text(")")
        .end_line();
    out.text("  e_lfanew  : ").begin(Style::Number).hex(dos.e_lfanew, 8).end().end_line();
}

void dos_header(const PeImage& image, JsonSink& out) {
    const DosHeader& dos = image.dos_header();
    // Writes one key with an array of 16-bit values. The generic parameter lets e_res and e_res2
    // share it though their lengths differ, and the array must be closed before the next key.
    const auto numbers = [&](const char* name, const auto& values) {
        out.key(name).begin_array();
        for (const std::uint16_t value : values) out.uint(value);
        out.end_array();
    };
    out.key("dos_header").begin_object();
    out.key("e_magic").uint(dos.e_magic);
    out.key("e_cblp").uint(dos.e_cblp);
    out.key("e_cp").uint(dos.e_cp);
    out.key("e_crlc").uint(dos.e_crlc);
    out.key("e_cparhdr").uint(dos.e_cparhdr);
    out.key("e_minalloc").uint(dos.e_minalloc);
    out.key("e_maxalloc").uint(dos.e_maxalloc);
    out.key("e_ss").uint(dos.e_ss);
    out.key("e_sp").uint(dos.e_sp);
    out.key("e_csum").uint(dos.e_csum);
    out.key("e_ip").uint(dos.e_ip);
    out.key("e_cs").uint(dos.e_cs);
    out.key("e_lfarlc").uint(dos.e_lfarlc);
    out.key("e_ovno").uint(dos.e_ovno);
    numbers("e_res", dos.e_res);
    out.key("e_oemid").uint(dos.e_oemid);
    out.key("e_oeminfo").uint(dos.e_oeminfo);
    numbers("e_res2", dos.e_res2);
    out.key("e_lfanew").uint(dos.e_lfanew);
    out.end_object();
}

void file_header(const PeImage& image, TextSink& out) {
    const FileHeader& file_header = image.file_header();
    out.styled(Style::Heading, "File header").end_line();
    // The number stands next to the decoded name, so a value that has no name of its own can still
    // be read.
    out.text("  machine        : ")
        .styled(Style::Decoded, machine_name(file_header.Machine))
        .text(" (")
        .begin(Style::Number)
        .hex(file_header.Machine, 4)
        .end()
        .text(")")
        .end_line();
    out.text("  sections       : ").begin(Style::Number).decimal(file_header.NumberOfSections).end().end_line();
    out.text("  timestamp      : ")
        .begin(Style::Number)
        .hex(file_header.TimeDateStamp, 8)
        .end()
        .text(" (")
        .styled(Style::Decoded, timestamp_text(file_header.TimeDateStamp))
        .text(")")
        .end_line();
    out.text("  symtab offset  : ").begin(Style::Minor).hex(file_header.PointerToSymbolTable, 8).end().end_line();
    out.text("  characteristics: ").begin(Style::Number).hex(file_header.Characteristics, 4).end().end_line();
}

void file_header(const PeImage& image, JsonSink& out) {
    const FileHeader& file_header = image.file_header();
    out.key("file_header").begin_object();
    out.key("Machine").uint(file_header.Machine);
    // A machine without a description gives null; the raw number above is written in any case.
    out.key("Machine_description").text_or_null(machine_description(file_header.Machine));
    out.key("NumberOfSections").uint(file_header.NumberOfSections);
    out.key("TimeDateStamp").uint(file_header.TimeDateStamp);
    const std::optional<std::string> stamp = rfc3339_stamp(file_header.TimeDateStamp);
    out.key("TimeDateStamp_text");
    // Both branches write the one value that the key above is waiting for, so exactly one of them
    // has to run.
    stamp ? out.text(*stamp) : out.null();
    out.key("PointerToSymbolTable").uint(file_header.PointerToSymbolTable);
    out.key("NumberOfSymbols").uint(file_header.NumberOfSymbols);
    out.key("SizeOfOptionalHeader").uint(file_header.SizeOfOptionalHeader);
    out.key("Characteristics").uint(file_header.Characteristics);
    out.key("Characteristics_names").texts(file_characteristics_names(file_header.Characteristics));
    out.end_object();
}

void optional_header(const PeImage& image, TextSink& out) {
    const OptionalHeader& header = image.optional_header();
    // digits follows the field's width: 4 for 16 bits, 8 for 32 and 16 for 64. The value travels
    // as 64 bits, so one lambda takes them all.
    const auto field = [&out](std::string_view label, std::uint64_t value, int digits) {
        out.text(label).begin(Style::Number).hex(value, digits).end().end_line();
    };
    out.styled(Style::Heading, "Optional header").end_line();
    field("  entry point    : ", header.AddressOfEntryPoint, 8);
    // Sixteen digits in both formats, though a PE32 image base has only 32 bits.
    field("  image base     : ", header.ImageBase, 16);
    field("  section align  : ", header.SectionAlignment, 8);
    field("  file align     : ", header.FileAlignment, 8);
    out.text("  subsystem      : ")
        .styled(Style::Decoded, subsystem_name(header.Subsystem))
        .text(" (")
        .begin(Style::Number)
        .decimal(header.Subsystem)
        .end()
        .text(")")
        .end_line();
    field("  dll chars      : ", header.DllCharacteristics, 4);
    field("  size of image  : ", header.SizeOfImage, 8);
    field("  size of headers: ", header.SizeOfHeaders, 8);
}

void optional_header(const PeImage& image, JsonSink& out) {
    const OptionalHeader& header = image.optional_header();
    out.key("optional_header").begin_object();
    out.key("Magic").uint(header.Magic);
    // Taken from the parsed flag, not compared with Magic again, so it agrees with the choice made
    // for BaseOfData below.
    out.key("format").text(header.is_pe32_plus ? "PE32+" : "PE32");
    out.key("Magic_description").text_or_null(magic_description(header.Magic));
    out.key("MajorLinkerVersion").uint(header.MajorLinkerVersion);
    out.key("MinorLinkerVersion").uint(header.MinorLinkerVersion);
    out.key("SizeOfCode").uint(header.SizeOfCode);
    out.key("SizeOfInitializedData").uint(header.SizeOfInitializedData);
    out.key("SizeOfUninitializedData").uint(header.SizeOfUninitializedData);
    out.key("AddressOfEntryPoint").uint(header.AddressOfEntryPoint);
    out.key("BaseOfCode").uint(header.BaseOfCode);
    // PE32+ has no BaseOfData: null there, so the member's type never varies
    // beyond "number or null".
    out.key("BaseOfData");
    if (header.is_pe32_plus) {
        out.null();
    } else {
        out.uint(header.BaseOfData);
    }
    // ImageBase and the four stack and heap sizes are 64 bits wide in PE32+, and many JSON readers
    // keep whole numbers exact only up to 2^53; these fields go through hex64, not uint.
    out.key("ImageBase").hex64(header.ImageBase);
    out.key("SectionAlignment").uint(header.SectionAlignment);
    out.key("FileAlignment").uint(header.FileAlignment);
    out.key("MajorOperatingSystemVersion").uint(header.MajorOperatingSystemVersion);
    out.key("MinorOperatingSystemVersion").uint(header.MinorOperatingSystemVersion);
    out.key("MajorImageVersion").uint(header.MajorImageVersion);
    out.key("MinorImageVersion").uint(header.MinorImageVersion);
    out.key("MajorSubsystemVersion").uint(header.MajorSubsystemVersion);
    out.key("MinorSubsystemVersion").uint(header.MinorSubsystemVersion);
    out.key("Win32VersionValue").uint(header.Win32VersionValue);
    out.key("SizeOfImage").uint(header.SizeOfImage);
    out.key("SizeOfHeaders").uint(header.SizeOfHeaders);
    out.key("CheckSum").uint(header.CheckSum);
    out.key("Subsystem").uint(header.Subsystem);
    out.key("Subsystem_description").text_or_null(subsystem_description(header.Subsystem));
    out.key("DllCharacteristics").uint(header.DllCharacteristics);
    out.key("DllCharacteristics_names").texts(dll_characteristics_names(header.DllCharacteristics));
    out.key("SizeOfStackReserve").hex64(header.SizeOfStackReserve);
    out.key("SizeOfStackCommit").hex64(header.SizeOfStackCommit);
    out.key("SizeOfHeapReserve").hex64(header.SizeOfHeapReserve);
    out.key("SizeOfHeapCommit").hex64(header.SizeOfHeapCommit);
    out.key("LoaderFlags").uint(header.LoaderFlags);
    out.key("NumberOfRvaAndSizes").uint(header.NumberOfRvaAndSizes);
    // The 16 entries are the data_directories member, with their sections.
    out.end_object();
}

void section_table(const PeImage& image, TextSink& out) {
    const SectionTable& sections = image.sections();
    // Counts the parsed table, which is what the loop walks; the header's own NumberOfSections is
    // reported by file_header.
    out.begin(Style::Heading).text("Sections (").decimal(sections.count).text(")").end().end_line();
    // The column titles are one fixed string, so a change to a width in the loop must be made here
    // as well.
    out.text("  ")
        .styled(Style::Minor, "name       virt_size  virt_addr   raw_size raw_offset characteristics")
        .end_line();
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        const Section section = sections.at(i);
        out.text("  ").begin(Style::SectionName).padded_name(section.Name, 9).end();
        out.text(" ").hex(section.VirtualSize, 8);
        out.text(" ").begin(Style::Number).hex(section.VirtualAddress, 8).end();
        out.text(" ").hex(section.SizeOfRawData, 8);
        out.text(" ").begin(Style::Number).hex(section.PointerToRawData, 8).end();
        out.text(" ").begin(Style::Minor).hex(section.Characteristics, 8).end().end_line();
    }
}

void section_table(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const FileHeader& file_header = image.file_header();
    const SectionTable& sections = image.sections();
    out.key("sections").begin_array();
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        const Section s = sections.at(i);
        out.begin_object();
        out.key("Name").name(s.Name);
        // The Name field holds at most 8 bytes. COFF files can keep a longer name in the string
        // table behind the symbol table and store a slash and a decimal offset instead, such as
        // /4, so the lookup needs the file and its header. The member is null where no long name
        // is found.
        out.key("long_name").name_or_null(long_section_name(file, file_header, s.Name));
        // Adds its members to the object opened above, so it must run before end_object.
        section_fields(s, out);
        out.end_object();
    }
    out.end_array();
}

}  // namespace quillon
