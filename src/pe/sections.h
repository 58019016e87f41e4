// The section table: where it lies, and each record decoded on demand.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image_buffer.h"
#include "pe/headers.h"

namespace quillon {

struct Section {
    // Up to 8 bytes, NUL-padded, with no terminator when all 8 are used.
    std::string_view Name;
    std::uint32_t VirtualSize = 0;
    std::uint32_t VirtualAddress = 0;
    std::uint32_t SizeOfRawData = 0;
    std::uint32_t PointerToRawData = 0;
    std::uint32_t PointerToRelocations = 0;
    std::uint32_t PointerToLinenumbers = 0;
    std::uint16_t NumberOfRelocations = 0;
    std::uint16_t NumberOfLinenumbers = 0;
    std::uint32_t Characteristics = 0;
};

// The records in place in the image, all inside the file, and their count:
// what address mapping takes.
struct SectionTable {
    const std::uint8_t* records = nullptr;
    std::uint16_t count = 0;
    std::uint64_t offset = 0;

    Section at(std::uint32_t index) const;
    // The index of the first section in table order that holds `rva`, by the
    // rule of address mapping; nothing for an RVA that no section holds.
    std::optional<std::uint32_t> index_holding(std::uint32_t rva) const;
};

// The table starts where the file header says the optional header ends; the
// offset error when its NumberOfSections records do not all fit.
SectionTable locate_section_table(const ImageBuffer& image, const HeaderOffsets& offsets, const FileHeader& header);

}  // namespace quillon
