#include "image/pe_format.h"
#include "report/json_blocks.h"
#include "report/stages.h"

namespace quillon {
namespace {

constexpr const char* data_directory_names[pe::data_directory_slots] = {
    "export", "import", "resource", "exception", "certificate", "base_relocation", "debug", "architecture",
    "global_ptr", "tls", "load_config", "bound_import", "iat", "delay_import", "clr_runtime", "reserved",
};

}  // namespace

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
    out.key("NumberOfSections").uint(header.NumberOfSections);
    out.key("TimeDateStamp").uint(header.TimeDateStamp);
    out.key("time_date_text").text(timestamp_text(header.TimeDateStamp));
    out.key("PointerToSymbolTable").uint(header.PointerToSymbolTable);
    out.key("NumberOfSymbols").uint(header.NumberOfSymbols);
    out.key("SizeOfOptionalHeader").uint(header.SizeOfOptionalHeader);
    out.key("Characteristics").uint(header.Characteristics);
    out.end_object();
}

void write_optional_header(const OptionalHeader& h, JsonSink& out) {
    out.key("optional_header").begin_object();
    out.key("Magic").uint(h.Magic);
    out.key("format").text(h.is_pe32_plus ? "PE32+" : "PE32");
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
    if (h.is_pe32_plus) {
        out.null();
    } else {
        out.uint(h.BaseOfData);
    }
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
    out.key("DllCharacteristics").uint(h.DllCharacteristics);
    out.key("SizeOfStackReserve").hex64(h.SizeOfStackReserve);
    out.key("SizeOfStackCommit").hex64(h.SizeOfStackCommit);
    out.key("SizeOfHeapReserve").hex64(h.SizeOfHeapReserve);
    out.key("SizeOfHeapCommit").hex64(h.SizeOfHeapCommit);
    out.key("LoaderFlags").uint(h.LoaderFlags);
    out.key("NumberOfRvaAndSizes").uint(h.NumberOfRvaAndSizes);
    out.key("DataDirectory").begin_array();
    for (unsigned i = 0; i < pe::data_directory_slots; ++i) {
        out.begin_object();
        out.key("name").text(data_directory_names[i]);
        out.key("VirtualAddress").uint(h.DataDirectory[i].VirtualAddress);
        out.key("Size").uint(h.DataDirectory[i].Size);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

void write_section_table(const SectionTable& table, JsonSink& out) {
    out.key("sections").begin_array();
    for (std::uint32_t i = 0; i < table.count; ++i) {
        out.entry();
        const Section s = table.at(i);
        out.begin_object();
        out.key("Name").name(s.Name);
        out.key("VirtualSize").uint(s.VirtualSize);
        out.key("VirtualAddress").uint(s.VirtualAddress);
        out.key("SizeOfRawData").uint(s.SizeOfRawData);
        out.key("PointerToRawData").uint(s.PointerToRawData);
        out.key("PointerToRelocations").uint(s.PointerToRelocations);
        out.key("PointerToLinenumbers").uint(s.PointerToLinenumbers);
        out.key("NumberOfRelocations").uint(s.NumberOfRelocations);
        out.key("NumberOfLinenumbers").uint(s.NumberOfLinenumbers);
        out.key("Characteristics").uint(s.Characteristics);
        out.end_object();
    }
    out.end_array();
}

}  // namespace quillon
