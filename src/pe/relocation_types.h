// The names of an object's relocation types, which each machine numbers
// its own way.
#pragma once

#include <cstdint>

namespace quillon {

// IMAGE_REL_<machine>_<type> for x86, x64, ARM (Thumb-2) and ARM64 (ARM64EC
// and ARM64X included); null for a type or machine the format names none for.
const char* relocation_type_name(std::uint16_t machine, std::uint16_t type);

}  // namespace quillon
