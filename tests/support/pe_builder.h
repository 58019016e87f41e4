// Test-only assembler of PE32 and PE32+ images, field by field. Its offset
// tables are written from the PE/COFF format independently of the product's
// own, so an offset wrong in either shows up as a failing test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testpe {

namespace dos_field {
inline constexpr std::size_t e_magic = 0x00;
inline constexpr std::size_t e_lfanew = 0x3c;
inline constexpr std::size_t size = 64;
}  // namespace dos_field

// Offsets from the start of IMAGE_FILE_HEADER (signature + 4).
namespace file_field {
inline constexpr std::size_t Machine = 0;
inline constexpr std::size_t NumberOfSections = 2;
inline constexpr std::size_t TimeDateStamp = 4;
inline constexpr std::size_t PointerToSymbolTable = 8;
inline constexpr std::size_t NumberOfSymbols = 12;
inline constexpr std::size_t SizeOfOptionalHeader = 16;
inline constexpr std::size_t Characteristics = 18;
inline constexpr std::size_t size = 20;
}  // namespace file_field

// Offsets from the start of the optional header (signature + 24).
namespace optional_field {
inline constexpr std::size_t Magic = 0;
inline constexpr std::size_t AddressOfEntryPoint = 16;
inline constexpr std::size_t ImageBase32 = 28;
inline constexpr std::size_t ImageBase64 = 24;
inline constexpr std::size_t SectionAlignment = 32;
inline constexpr std::size_t FileAlignment = 36;
inline constexpr std::size_t SizeOfImage = 56;
inline constexpr std::size_t SizeOfHeaders = 60;
inline constexpr std::size_t Subsystem = 68;
inline constexpr std::size_t DllCharacteristics = 70;
inline constexpr std::size_t NumberOfRvaAndSizes32 = 92;
inline constexpr std::size_t NumberOfRvaAndSizes64 = 108;
inline constexpr std::size_t DataDirectory32 = 96;
inline constexpr std::size_t DataDirectory64 = 112;
inline constexpr std::size_t size32 = 224;
inline constexpr std::size_t size64 = 240;
}  // namespace optional_field

namespace section_field {
inline constexpr std::size_t Name = 0;
inline constexpr std::size_t VirtualSize = 8;
inline constexpr std::size_t VirtualAddress = 12;
inline constexpr std::size_t SizeOfRawData = 16;
inline constexpr std::size_t PointerToRawData = 20;
inline constexpr std::size_t Characteristics = 36;
inline constexpr std::size_t size = 40;
}  // namespace section_field

namespace import_field {
inline constexpr std::size_t OriginalFirstThunk = 0;
inline constexpr std::size_t TimeDateStamp = 4;
inline constexpr std::size_t ForwarderChain = 8;
inline constexpr std::size_t Name = 12;
inline constexpr std::size_t FirstThunk = 16;
inline constexpr std::size_t size = 20;
}  // namespace import_field

namespace export_field {
inline constexpr std::size_t Name = 12;
inline constexpr std::size_t Base = 16;
inline constexpr std::size_t NumberOfFunctions = 20;
inline constexpr std::size_t NumberOfNames = 24;
inline constexpr std::size_t AddressOfFunctions = 28;
inline constexpr std::size_t AddressOfNames = 32;
inline constexpr std::size_t AddressOfNameOrdinals = 36;
inline constexpr std::size_t size = 40;
}  // namespace export_field

inline constexpr std::uint32_t signature_to_optional_header = 24;
inline constexpr std::uint32_t text_characteristics = 0x60000020;
inline constexpr std::uint32_t rdata_characteristics = 0x40000040;
inline constexpr std::uint32_t data_characteristics = 0xc0000040;

// A little-endian byte vector that grows to fit whatever is written into it.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

    void put_u8(std::size_t offset, std::uint8_t value);
    void put_u16(std::size_t offset, std::uint16_t value);
    void put_u32(std::size_t offset, std::uint32_t value);
    void put_u64(std::size_t offset, std::uint64_t value);
    // Writes the bytes of `text` (no terminator added).
    void put_bytes(std::size_t offset, const std::string& text);
    void put_bytes(std::size_t offset, const std::vector<std::uint8_t>& bytes);
    std::uint32_t get_u32(std::size_t offset) const;
    void resize(std::size_t size) { data_.resize(size); }

    std::size_t size() const { return data_.size(); }
    const std::vector<std::uint8_t>& data() const { return data_; }
    std::vector<std::uint8_t>& data() { return data_; }

private:
    void fit(std::size_t end);
    std::vector<std::uint8_t> data_;
};

struct Section {
    std::string name;  // up to 8 bytes, written as they are, NUL-padded
    std::uint32_t VirtualSize = 0;
    std::uint32_t VirtualAddress = 0;
    std::uint32_t SizeOfRawData = 0;
    std::uint32_t PointerToRawData = 0;
    std::uint32_t Characteristics = 0;
    std::vector<std::uint8_t> data;  // placed at PointerToRawData
};

// Every header field the report shows, with the values of an ordinary image.
struct Image {
    bool pe32_plus = true;
    std::uint16_t e_magic = 0x5a4d;
    std::uint32_t e_lfanew = 0x80;
    // Bytes of the DOS stub from offset 64 on (its first 64 bytes are the
    // DOS header's, which the fields above fill); up to e_lfanew.
    std::vector<std::uint8_t> stub;

    std::uint16_t Machine = 0x8664;
    std::optional<std::uint16_t> NumberOfSections;  // default: sections.size()
    std::uint32_t TimeDateStamp = 0x6ac9cc7e;
    std::uint32_t PointerToSymbolTable = 0;
    std::optional<std::uint16_t> SizeOfOptionalHeader;  // default: the layout's size
    std::uint16_t Characteristics = 0x0022;

    std::optional<std::uint16_t> Magic;  // default: 0x20b or 0x10b by pe32_plus
    std::uint32_t AddressOfEntryPoint = 0x1000;
    std::uint64_t ImageBase = 0x140000000;
    std::uint32_t SectionAlignment = 0x1000;
    std::uint32_t FileAlignment = 0x200;
    std::uint32_t SizeOfImage = 0;  // default: end of the last section, aligned
    std::uint32_t SizeOfHeaders = 0x400;
    std::uint16_t Subsystem = 3;
    std::uint16_t DllCharacteristics = 0x8160;
    std::uint32_t NumberOfRvaAndSizes = 16;
    std::uint32_t export_rva = 0, export_size = 0;
    std::uint32_t import_rva = 0, import_size = 0;
    // Other data directories: slot (2 to 15), then VirtualAddress and Size.
    std::vector<std::pair<unsigned, std::pair<std::uint32_t, std::uint32_t>>> other_directories;

    std::vector<Section> sections;
    std::vector<std::uint8_t> overlay;  // appended after everything else

    // Adds a section at `virtual_address` holding `data`, placed in the file
    // after the headers and the sections before it, FileAlignment-aligned.
    Section& add_section(const std::string& name, std::uint32_t virtual_address, std::vector<std::uint8_t> data,
                         std::uint32_t characteristics);

    Bytes build() const;

    std::size_t optional_header_offset() const { return e_lfanew + signature_to_optional_header; }
    std::size_t section_table_offset() const;
};

// Imports, laid out in one section: descriptors (ending in a zero descriptor)
// at the section's start, then per DLL its lookup table, its address table,
// its hint/name records and its name.
struct ImportedFunction {
    std::string name;  // used when no ordinal is set
    std::optional<std::uint16_t> ordinal;
    std::uint16_t hint = 0;
};
ImportedFunction by_name(std::string name);
ImportedFunction by_ordinal(std::uint16_t ordinal);

struct ImportedDll {
    std::string name;
    std::vector<ImportedFunction> functions;
    bool with_lookup_table = true;  // false: OriginalFirstThunk 0, list in FirstThunk
};

std::vector<std::uint8_t> import_section(std::uint32_t section_rva, const std::vector<ImportedDll>& dlls,
                                         bool pe32_plus);

// Exports, laid out in one section: the directory at the section's start,
// then the address table, the name pointer table, the ordinal table and the
// names.
struct ExportedName {
    std::string name;
    std::uint16_t ordinal_index = 0;  // entry in the ordinal table, before Base
};
struct ExportDirectory {
    std::string dll_name = "sample.dll";
    std::uint32_t Base = 1;
    std::uint32_t NumberOfFunctions = 0;
    std::vector<ExportedName> names;
};

std::vector<std::uint8_t> export_section(std::uint32_t section_rva, const ExportDirectory& exports);

}  // namespace testpe
