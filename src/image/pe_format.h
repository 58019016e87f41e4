// Layouts of the PE/COFF records that the report reads: each record's size in
// the file and the offsets of the fields used.
//
// Naming: a record, field or constant that the format's documentation names
// keeps that name exactly (IMAGE_FILE_HEADER, NumberOfSections,
// IMAGE_DIRECTORY_ENTRY_TLS); a record the documentation does not name (a
// piece read alone, such as the optional header's Magic) is in CamelCase;
// sizes and offsets of this tool's own, not fields, are in snake_case.
#pragma once

#include <cstdint>

namespace quillon::pe {

struct IMAGE_DOS_HEADER {
    static constexpr std::uint64_t size = 64;
    static constexpr std::uint64_t e_magic = 0;
    static constexpr std::uint64_t e_lfanew = 60;
};
inline constexpr std::uint16_t IMAGE_DOS_SIGNATURE = 0x5A4D;  // "MZ"

// The 4-byte signature at e_lfanew.
struct PeSignature {
    static constexpr std::uint64_t size = 4;
};
inline constexpr std::uint32_t IMAGE_NT_SIGNATURE = 0x00004550;  // "PE\0\0"

struct IMAGE_FILE_HEADER {
    static constexpr std::uint64_t size = 20;
    static constexpr std::uint64_t Machine = 0;
    static constexpr std::uint64_t NumberOfSections = 2;
    static constexpr std::uint64_t TimeDateStamp = 4;
    static constexpr std::uint64_t PointerToSymbolTable = 8;
    static constexpr std::uint64_t NumberOfSymbols = 12;
    static constexpr std::uint64_t SizeOfOptionalHeader = 16;
    static constexpr std::uint64_t Characteristics = 18;
};

// Offsets from the PE signature.
inline constexpr std::uint64_t file_header_offset = 4;
inline constexpr std::uint64_t optional_header_offset = 24;

// The optional header's first field, read alone to choose the layout.
struct OptionalHeaderMagic {
    static constexpr std::uint64_t size = 2;
};
inline constexpr std::uint16_t IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20b;

// Fields that both layouts keep at the same place.
struct OptionalHeaderCommon {
    static constexpr std::uint64_t Magic = 0;
    static constexpr std::uint64_t MajorLinkerVersion = 2;
    static constexpr std::uint64_t MinorLinkerVersion = 3;
    static constexpr std::uint64_t SizeOfCode = 4;
    static constexpr std::uint64_t SizeOfInitializedData = 8;
    static constexpr std::uint64_t SizeOfUninitializedData = 12;
    static constexpr std::uint64_t AddressOfEntryPoint = 16;
    static constexpr std::uint64_t BaseOfCode = 20;
    static constexpr std::uint64_t SectionAlignment = 32;
    static constexpr std::uint64_t FileAlignment = 36;
    static constexpr std::uint64_t MajorOperatingSystemVersion = 40;
    static constexpr std::uint64_t MinorOperatingSystemVersion = 42;
    static constexpr std::uint64_t MajorImageVersion = 44;
    static constexpr std::uint64_t MinorImageVersion = 46;
    static constexpr std::uint64_t MajorSubsystemVersion = 48;
    static constexpr std::uint64_t MinorSubsystemVersion = 50;
    static constexpr std::uint64_t Win32VersionValue = 52;
    static constexpr std::uint64_t SizeOfImage = 56;
    static constexpr std::uint64_t SizeOfHeaders = 60;
    static constexpr std::uint64_t CheckSum = 64;
    static constexpr std::uint64_t Subsystem = 68;
    static constexpr std::uint64_t DllCharacteristics = 70;
    static constexpr std::uint64_t SizeOfStackReserve = 72;
};

// From SizeOfStackReserve on, the four stack and heap sizes are 32-bit in
// PE32 and 64-bit in PE32+, which moves everything after them.
struct IMAGE_OPTIONAL_HEADER32 : OptionalHeaderCommon {
    static constexpr std::uint64_t size = 224;
    static constexpr std::uint64_t BaseOfData = 24;
    static constexpr std::uint64_t ImageBase = 28;  // 32-bit
    static constexpr std::uint64_t size_field_width = 4;
    static constexpr std::uint64_t LoaderFlags = 88;
    static constexpr std::uint64_t NumberOfRvaAndSizes = 92;
    static constexpr std::uint64_t DataDirectory = 96;
};

struct IMAGE_OPTIONAL_HEADER64 : OptionalHeaderCommon {
    static constexpr std::uint64_t size = 240;
    static constexpr std::uint64_t ImageBase = 24;  // 64-bit
    static constexpr std::uint64_t size_field_width = 8;
    static constexpr std::uint64_t LoaderFlags = 104;
    static constexpr std::uint64_t NumberOfRvaAndSizes = 108;
    static constexpr std::uint64_t DataDirectory = 112;
};

// Each IMAGE_DATA_DIRECTORY entry is VirtualAddress (u32) then Size (u32);
// both layouts have room for 16.
inline constexpr std::uint64_t data_directory_entry_size = 8;
inline constexpr unsigned data_directory_slots = 16;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_EXCEPTION = 3;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_SECURITY = 4;  // a file offset, not an RVA
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_TLS = 9;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG = 10;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT = 11;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR = 14;

struct IMAGE_SECTION_HEADER {
    static constexpr std::uint64_t size = 40;
    static constexpr std::uint64_t Name = 0;
    static constexpr std::uint64_t name_length = 8;
    static constexpr std::uint64_t VirtualSize = 8;
    static constexpr std::uint64_t VirtualAddress = 12;
    static constexpr std::uint64_t SizeOfRawData = 16;
    static constexpr std::uint64_t PointerToRawData = 20;
    static constexpr std::uint64_t PointerToRelocations = 24;
    static constexpr std::uint64_t PointerToLinenumbers = 28;
    static constexpr std::uint64_t NumberOfRelocations = 32;
    static constexpr std::uint64_t NumberOfLinenumbers = 34;
    static constexpr std::uint64_t Characteristics = 36;
};

struct IMAGE_IMPORT_DESCRIPTOR {
    static constexpr std::uint64_t size = 20;
    static constexpr std::uint64_t OriginalFirstThunk = 0;
    static constexpr std::uint64_t TimeDateStamp = 4;
    static constexpr std::uint64_t ForwarderChain = 8;
    static constexpr std::uint64_t Name = 12;
    static constexpr std::uint64_t FirstThunk = 16;
};

struct IMAGE_THUNK_DATA32 {
    static constexpr std::uint64_t size = 4;
};
struct IMAGE_THUNK_DATA64 {
    static constexpr std::uint64_t size = 8;
};
inline constexpr std::uint32_t IMAGE_ORDINAL_FLAG32 = 0x80000000u;
inline constexpr std::uint64_t IMAGE_ORDINAL_FLAG64 = 0x8000000000000000ull;

// IMAGE_IMPORT_BY_NAME: a 16-bit Hint, then the name.
struct ImportHint {
    static constexpr std::uint64_t size = 2;
};
inline constexpr std::uint64_t import_by_name_name_offset = 2;

struct IMAGE_EXPORT_DIRECTORY {
    static constexpr std::uint64_t size = 40;
    static constexpr std::uint64_t Characteristics = 0;
    static constexpr std::uint64_t TimeDateStamp = 4;
    static constexpr std::uint64_t MajorVersion = 8;
    static constexpr std::uint64_t MinorVersion = 10;
    static constexpr std::uint64_t Name = 12;
    static constexpr std::uint64_t Base = 16;
    static constexpr std::uint64_t NumberOfFunctions = 20;
    static constexpr std::uint64_t NumberOfNames = 24;
    static constexpr std::uint64_t AddressOfFunctions = 28;
    static constexpr std::uint64_t AddressOfNames = 32;
    static constexpr std::uint64_t AddressOfNameOrdinals = 36;
};

// Elements of the export name pointer table and the export ordinal table.
struct ExportNameRva {
    static constexpr std::uint64_t size = 4;
};
struct ExportOrdinal {
    static constexpr std::uint64_t size = 2;
};

}  // namespace quillon::pe
