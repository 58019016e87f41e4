// An ARM64X image placed by hand, field by field: the ARM64 view (Machine
// 0xaa64) of a hybrid DLL, whose load configuration points at its hybrid
// metadata (version 2, with a code map of one range of each kind, two code
// ranges to entry points and two redirections) and at a dynamic value
// relocation table (version 1) in .rdata holding an ARM64X entry (one block
// of every kind of fixup, padded) and an import control transfer entry; and
// one import, in a last section .idata.
#pragma once

#include <cstdint>
#include <vector>

#include "support/pe_builder.h"

namespace testpe {

namespace hybrid {
inline constexpr std::uint64_t image_base = 0x180000000;
inline constexpr std::uint32_t text_rva = 0x1000, rdata_rva = 0x2000, idata_rva = 0x3000;
inline constexpr std::uint32_t load_config_rva = 0x2000, load_config_size = 0x140;
inline constexpr std::uint32_t metadata_rva = 0x2200;
inline constexpr std::uint32_t code_map_rva = 0x2300, entry_points_rva = 0x2340, redirections_rva = 0x2380;
inline constexpr std::uint32_t dvrt_in_section = 0x400;  // in section 2, .rdata
// Offsets in IMAGE_LOAD_CONFIG_DIRECTORY64.
inline constexpr std::size_t chpe_pointer_field = 200, dvrt_va_field = 192;
inline constexpr std::size_t dvrt_offset_field = 224, dvrt_section_field = 228;
}  // namespace hybrid

struct HybridImage {
    Image image;
    Bytes rdata;  // at hybrid::rdata_rva, 0x800 bytes

    HybridImage();
    std::vector<std::uint8_t> build();
};

}  // namespace testpe
