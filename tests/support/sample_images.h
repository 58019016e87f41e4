// The ordinary images the end-to-end tests and the shipped sample share.
#pragma once

#include "support/pe_builder.h"

namespace testpe {

inline constexpr std::uint32_t sample_text_rva = 0x1000;
inline constexpr std::uint32_t sample_export_rva = 0x2000;
inline constexpr std::uint32_t sample_import_rva = 0x3000;
inline constexpr std::uint32_t sample_data_rva = 0x4000;

// A DLL with .text, .edata (two named exports out of three), .idata
// (KERNEL32.dll by name, WS2_32.dll by ordinal, USER32.dll mixed) and .data.
Image sample_image(bool pe32_plus);

}  // namespace testpe
