// Mapping of relative virtual addresses to file offsets through the section
// table.
#pragma once

#include <cstdint>

namespace quillon {

// The file offset of `rva`, or 0 when no section contains it. Sections are
// tried in table order and the first match wins; a section holds the
// half-open range [VirtualAddress, VirtualAddress + VirtualSize) computed in
// 32 bits, so one whose end wraps past 2^32 holds nothing. The result is
// PointerToRawData - VirtualAddress + rva, also in 32 bits, and is not
// checked against the file: the caller's next read is. `sections` must point
// at `count` whole IMAGE_SECTION_HEADER records.
std::uint32_t rva_to_offset(const std::uint8_t* sections, std::uint16_t count, std::uint32_t rva);

}  // namespace quillon
