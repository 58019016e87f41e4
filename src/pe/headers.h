// The fixed headers of a PE image, decoded into plain values. Each decoder
// reads its record through ImageBuffer::view and throws the RunFailure that
// stops a report; none prints. Where each header lies is computed once, in
// HeaderOffsets, from e_lfanew and SizeOfOptionalHeader.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "image/image_buffer.h"

namespace quillon {

struct DosHeader {
    std::uint16_t e_magic = 0;
    std::uint16_t e_cblp = 0;
    std::uint16_t e_cp = 0;
    std::uint16_t e_crlc = 0;
    std::uint16_t e_cparhdr = 0;
    std::uint16_t e_minalloc = 0;
    std::uint16_t e_maxalloc = 0;
    std::uint16_t e_ss = 0;
    std::uint16_t e_sp = 0;
    std::uint16_t e_csum = 0;
    std::uint16_t e_ip = 0;
    std::uint16_t e_cs = 0;
    std::uint16_t e_lfarlc = 0;
    std::uint16_t e_ovno = 0;
    std::array<std::uint16_t, 4> e_res{};
    std::uint16_t e_oemid = 0;
    std::uint16_t e_oeminfo = 0;
    std::array<std::uint16_t, 10> e_res2{};
    std::uint32_t e_lfanew = 0;
};

struct HeaderOffsets {
    std::uint64_t signature = 0;        // e_lfanew
    std::uint64_t file_header = 0;      // after the 4-byte signature
    std::uint64_t optional_header = 0;  // after the 20-byte file header
};

struct FileHeader {
    std::uint16_t Machine = 0;
    std::uint16_t NumberOfSections = 0;
    std::uint32_t TimeDateStamp = 0;
    std::uint32_t PointerToSymbolTable = 0;
    std::uint32_t NumberOfSymbols = 0;
    std::uint16_t SizeOfOptionalHeader = 0;
    std::uint16_t Characteristics = 0;
};

struct DataDirectoryEntry {
    std::uint32_t VirtualAddress = 0;
    std::uint32_t Size = 0;
};

// Every field of both layouts. BaseOfData exists in PE32 only; the four
// stack and heap sizes are 32-bit there and held widened.
struct OptionalHeader {
    std::uint16_t Magic = 0;
    bool is_pe32_plus = false;  // only Magic 0x20b; any other is read as PE32
    std::uint8_t MajorLinkerVersion = 0;
    std::uint8_t MinorLinkerVersion = 0;
    std::uint32_t SizeOfCode = 0;
    std::uint32_t SizeOfInitializedData = 0;
    std::uint32_t SizeOfUninitializedData = 0;
    std::uint32_t AddressOfEntryPoint = 0;
    std::uint32_t BaseOfCode = 0;
    std::uint32_t BaseOfData = 0;
    std::uint64_t ImageBase = 0;
    std::uint32_t SectionAlignment = 0;
    std::uint32_t FileAlignment = 0;
    std::uint16_t MajorOperatingSystemVersion = 0;
    std::uint16_t MinorOperatingSystemVersion = 0;
    std::uint16_t MajorImageVersion = 0;
    std::uint16_t MinorImageVersion = 0;
    std::uint16_t MajorSubsystemVersion = 0;
    std::uint16_t MinorSubsystemVersion = 0;
    std::uint32_t Win32VersionValue = 0;
    std::uint32_t SizeOfImage = 0;
    std::uint32_t SizeOfHeaders = 0;
    std::uint32_t CheckSum = 0;
    std::uint16_t Subsystem = 0;
    std::uint16_t DllCharacteristics = 0;
    std::uint64_t SizeOfStackReserve = 0;
    std::uint64_t SizeOfStackCommit = 0;
    std::uint64_t SizeOfHeapReserve = 0;
    std::uint64_t SizeOfHeapCommit = 0;
    std::uint32_t LoaderFlags = 0;
    std::uint32_t NumberOfRvaAndSizes = 0;
    // The 16 slots the layout has room for, whatever NumberOfRvaAndSizes says:
    // the export and import entries are used as they stand.
    std::array<DataDirectoryEntry, 16> DataDirectory{};
};

// The data directory slots by index, in the format's order: "export",
// "import", ... "clr_runtime", "reserved".
const char* data_directory_name(unsigned index);

// The 64-byte DOS header at offset 0; BadDosMagic when it does not begin "MZ".
DosHeader decode_dos_header(const ImageBuffer& image);

HeaderOffsets header_offsets(const DosHeader& dos);

// MissingPeSignature unless "PE\0\0" lies at e_lfanew.
void check_pe_signature(const ImageBuffer& image, const HeaderOffsets& offsets);

// Whether the image has a DOS header beginning "MZ" and "PE\0\0" at its
// e_lfanew: what tells a PE image from any other file. Never fails.
bool has_pe_signature(const ImageBuffer& image);

FileHeader decode_file_header(const ImageBuffer& image, const HeaderOffsets& offsets);

OptionalHeader decode_optional_header(const ImageBuffer& image, const HeaderOffsets& offsets);

}  // namespace quillon
