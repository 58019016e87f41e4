// Images whose tables repeat or overlap, so that a small file describes an
// enormous report, and images with enormous names.
#pragma once

#include <cstdint>

#include "support/pe_builder.h"

namespace testpe {

// A PE32 image whose `descriptors` import descriptors all share one lookup
// list of `list_length` entries, each naming the function "f" of "a.dll":
// descriptors x list_length import lines from a file of about
// 20 x descriptors + 4 x list_length bytes.
Image overlapping_imports(std::uint32_t descriptors, std::uint32_t list_length);

// An image whose export directory lists `names` names, all pointing at one
// string of `name_length` bytes of `fill`.
Image shared_export_name(std::uint32_t names, std::uint32_t name_length, std::uint8_t fill);

}  // namespace testpe
