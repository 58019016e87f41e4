/*
 * Measures what follows the mapped part of an image file and finds the certificate and symbol
 * tables inside it. The shorter locate_overlay works from header values alone; the longer one
 * calls it, then adds the extent that locate_symbol_table reads from the file. A table is recorded
 * only if it starts at or after the overlay's offset and ends within the file.
 */
#include "pe/overlay.h"

#include <algorithm>

#include "image/byte_order.h"
#include "image/pe_format.h"

namespace quillon {

Overlay locate_overlay(std::uint64_t file_size, const OptionalHeader& header, const SectionTable& sections) {
    Overlay overlay;
    // Where the loader's view of the file ends: the furthest raw data of any
    // section with raw data, or the headers when there is none.
    std::uint64_t end = header.SizeOfHeaders;
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        // The furthest end wins because sections need not be in file order: raw data at 0x400 +
        // 0x1000 and 0x1400 + 0x600 gives 0x1a00. The sum is 64-bit, since two 32-bit fields can
        // exceed 32 bits.
        const Section s = sections.at(i);
        if (s.SizeOfRawData == 0) continue;
        end = std::max(end, std::uint64_t{s.PointerToRawData} + s.SizeOfRawData);
    }
    overlay.offset = end;
    // When the raw data reaches or passes the end of the file, the size is 0 though offset is
    // still set, so callers test size.
    overlay.size = end < file_size ? file_size - end : 0;
    const DataDirectoryEntry& certificates = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    const std::uint64_t start = certificates.VirtualAddress;  // a file offset
    if (overlay.size != 0 && certificates.Size != 0 && start >= end && start + certificates.Size <= file_size) {
        overlay.certificate_offset = start;
        overlay.certificate_size = certificates.Size;
    }
    return overlay;
}

SymbolTableExtent locate_symbol_table(const ImageBuffer& file, const FileHeader& file_header) {
    constexpr std::uint64_t symbol_size = 18;  // IMAGE_SYMBOL
    constexpr std::uint64_t string_table_size_field = 4;
    const std::uint64_t start = file_header.PointerToSymbolTable;
    if (start == 0 || !run_fits(file.size(), start, file_header.NumberOfSymbols, symbol_size)) return {};
    // Three symbols at 0x2000 take 54 bytes, so the strings start at 0x2036; a string table size
    // of 20 makes the extent 74.
    SymbolTableExtent extent{start, std::uint64_t{file_header.NumberOfSymbols} * symbol_size};
    const std::uint64_t strings = start + extent.size;
    if (extent.size == 0 || !run_fits(file.size(), strings, 1, string_table_size_field)) return extent;
    const std::uint32_t strings_size = load_u32(file.bytes(strings, string_table_size_field));
    if (strings_size >= string_table_size_field && run_fits(file.size(), strings, 1, strings_size)) {
        extent.size += strings_size;
    }
    return extent;
}

Overlay locate_overlay(const ImageBuffer& file, const FileHeader& file_header, const OptionalHeader& header,
                       const SectionTable& sections) {
    Overlay overlay = locate_overlay(file.size(), header, sections);
    const SymbolTableExtent symbols = locate_symbol_table(file, file_header);
    // The end needs no test here, as locate_symbol_table has already bounded it by the file size.
    if (overlay.size != 0 && symbols.size != 0 && symbols.offset >= overlay.offset) {
        overlay.symbol_table_offset = symbols.offset;
        overlay.symbol_table_size = symbols.size;
    }
    return overlay;
}

}  // namespace quillon
