/*
 * Writes the decoded headers, section table and data directories as JSON members, the keys
 * appearing in the order of the calls. The header structures arrive already decoded, so nearly
 * everything is a plain field copy; only long section names go back to the image. Coded fields are
 * written as the raw number and then as names or descriptions, so a value the tool has no words
 * for is still reported. Every key must be followed by exactly one value, and every container
 * closed before its writer returns.
 */
#include "image/pe_format.h"
#include "pe/string_table.h"
#include "report/format_names.h"
#include "report/full_blocks.h"
#include "report/json_blocks.h"
#include "report/stages.h"

namespace quillon {
// Only these two DOS header fields are reported, as plain decimal numbers: the "MZ" magic 0x5A4D
// appears as 23117.
void write_dos_header(const DosHeader& dos, JsonSink& out) {
    out.key("dos_header").begin_object();
    out.key("e_magic").uint(dos.e_magic);
    out.key("e_lfanew").uint(dos.e_lfanew);
    out.end_object();
}

void write_file_header(const FileHeader& header, JsonSink& out) {
    out.key("file_header").begin_object();
    out.key("Machine").uint(header.Machine);
    out.key("machine_name").text(machine_name(header.Machine));
    // The name is always a string, but the description comes as a C string that may be a null
    // pointer, which becomes JSON null.
    out.key("machine_description").text_or_null(machine_description(header.Machine));
    out.key("NumberOfSections").uint(header.NumberOfSections);
    out.key("TimeDateStamp").uint(header.TimeDateStamp);
    out.key("time_date_text").text(timestamp_text(header.TimeDateStamp));
    out.key("PointerToSymbolTable").uint(header.PointerToSymbolTable);
    out.key("NumberOfSymbols").uint(header.NumberOfSymbols);
    out.key("SizeOfOptionalHeader").uint(header.SizeOfOptionalHeader);
    out.key("Characteristics").uint(header.Characteristics);
    // With no flag names to list this is an empty array, not null.
    out.key("Characteristics_names").texts(file_characteristics_names(header.Characteristics));
    out.end_object();
}

void write_optional_header(const OptionalHeader& h, JsonSink& out) {
    out.key("optional_header").begin_object();
    out.key("Magic").uint(h.Magic);
    out.key("format").text(h.is_pe32_plus ? "PE32+" : "PE32");
    out.key("Magic_description").text_or_null(magic_description(h.Magic));
    out.key("MajorLinkerVersion").uint(h.MajorLinkerVersion);
    out.key("MinorLinkerVersion").uint(h.MinorLinkerVersion);
    out.key("SizeOfCode").uint(h.SizeOfCode);
    out.key("SizeOfInitializedData").uint(h.SizeOfInitializedData);
    out.key("SizeOfUninitializedData").uint(h.SizeOfUninitializedData);
    out.key("AddressOfEntryPoint").uint(h.AddressOfEntryPoint);
    out.key("BaseOfCode").uint(h.BaseOfCode);
    // PE32+ has no BaseOfData: null there, so the member's type never varies
    // beyond "number or null".
    out.key("BaseOfData");
    // The key is already written, so each branch must supply exactly one value; a branch without
    // one would leave the object invalid.
    if (h.is_pe32_plus) {
        out.null();
    } else {
        out.uint(h.BaseOfData);
    }
    // 64-bit fields are written as strings of "0x" and 16 digits, so 0x140000000 becomes
    // "0x0000000140000000". Readers that hold JSON numbers as doubles would lose digits above
    // 2^53.
    out.key("ImageBase").hex64(h.ImageBase);
    out.key("SectionAlignment").uint(h.SectionAlignment);
    out.key("FileAlignment").uint(h.FileAlignment);
    out.key("MajorOperatingSystemVersion").uint(h.MajorOperatingSystemVersion);
    out.key("MinorOperatingSystemVersion").uint(h.MinorOperatingSystemVersion);
    out.key("MajorImageVersion").uint(h.MajorImageVersion);
    out.key("MinorImageVersion").uint(h.MinorImageVersion);
    out.key("MajorSubsystemVersion").uint(h.MajorSubsystemVersion);
    out.key("MinorSubsystemVersion").uint(h.MinorSubsystemVersion);
    out.key("Win32VersionValue").uint(h.Win32VersionValue);
    out.key("SizeOfImage").uint(h.SizeOfImage);
    out.key("SizeOfHeaders").uint(h.SizeOfHeaders);
    out.key("CheckSum").uint(h.CheckSum);
    out.key("Subsystem").uint(h.Subsystem);
    out.key("subsystem_name").text(subsystem_name(h.Subsystem));
    out.key("subsystem_description").text_or_null(subsystem_description(h.Subsystem));
    out.key("DllCharacteristics").uint(h.DllCharacteristics);
    out.key("DllCharacteristics_names").texts(dll_characteristics_names(h.DllCharacteristics));
    out.key("SizeOfStackReserve").hex64(h.SizeOfStackReserve);
    out.key("SizeOfStackCommit").hex64(h.SizeOfStackCommit);
    out.key("SizeOfHeapReserve").hex64(h.SizeOfHeapReserve);
    out.key("SizeOfHeapCommit").hex64(h.SizeOfHeapCommit);
    out.key("LoaderFlags").uint(h.LoaderFlags);
    out.key("NumberOfRvaAndSizes").uint(h.NumberOfRvaAndSizes);
    out.key("DataDirectory").begin_array();
    // The loop runs over the fixed number of slots, not NumberOfRvaAndSizes, so the array has the
    // same length for every file whatever that field claims.
    for (unsigned i = 0; i < pe::data_directory_slots; ++i) {
        out.begin_object();
        out.key("name").text(data_directory_name(i));
        out.key("VirtualAddress").uint(h.DataDirectory[i].VirtualAddress);
        out.key("Size").uint(h.DataDirectory[i].Size);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

void write_section_table(const ImageBuffer& image, const FileHeader& header, const SectionTable& table,
                         JsonSink& out) {
    out.key("sections").begin_array();
    // The loop is bounded by the table's own count, not by the header's NumberOfSections; the
    // header is here only for the long name lookup.
    for (std::uint32_t i = 0; i < table.count; ++i) {
        const Section s = table.at(i);
        out.begin_object();
        // Bytes taken from the file go through name(), which writes control and non-ASCII bytes in
        // inert form. text() skips that step and is for the tool's own words.
        out.key("Name").name(s.Name);
        // In COFF a section name such as "/4" stands for the string at offset 4 of the string
        // table; a section without such a name gets null.
        out.key("long_name").name_or_null(long_section_name(image, header, s.Name));
        out.key("VirtualSize").uint(s.VirtualSize);
        out.key("VirtualAddress").uint(s.VirtualAddress);
        out.key("SizeOfRawData").uint(s.SizeOfRawData);
        out.key("PointerToRawData").uint(s.PointerToRawData);
        out.key("PointerToRelocations").uint(s.PointerToRelocations);
        out.key("PointerToLinenumbers").uint(s.PointerToLinenumbers);
        out.key("NumberOfRelocations").uint(s.NumberOfRelocations);
        out.key("NumberOfLinenumbers").uint(s.NumberOfLinenumbers);
        out.key("Characteristics").uint(s.Characteristics);
        out.key("Characteristics_names").texts(section_characteristics_names(s.Characteristics));
        out.end_object();
    }
    out.end_array();
}

// Repeats the address and size already listed under optional_header and adds the name of the
// section that holds each directory, which needs the section table.
void write_data_directories(const OptionalHeader& h, const SectionTable& sections, JsonSink& out) {
    out.key("data_directories").begin_array();
    for (unsigned i = 0; i < pe::data_directory_slots; ++i) {
        const DataDirectoryEntry& entry = h.DataDirectory[i];
        out.begin_object();
        out.key("name").text(data_directory_name(i));
        out.key("VirtualAddress").uint(entry.VirtualAddress);
        out.key("Size").uint(entry.Size);
        // The certificate table's address is a file offset: no section holds it.
        out.key("section");
        // An address of 0 means an unused slot and is not looked up. An import entry at 0x2040,
        // with a section .rdata spanning 0x2000 to 0x3000, gives ".rdata"; an address that no
        // section holds gives null.
        const std::optional<std::uint32_t> held = i == pe::IMAGE_DIRECTORY_ENTRY_SECURITY || entry.VirtualAddress == 0
                                                      ? std::nullopt
                                                      : sections.index_holding(entry.VirtualAddress);
        out.name_or_null(held ? std::optional<std::string_view>(sections.at(*held).Name) : std::nullopt);
        out.end_object();
    }
    out.end_array();
}

}  // namespace quillon
