// The overlay: the bytes past the end of the last section's raw data, where
// installers keep their payloads. The certificate table, which the loader
// does not map, usually lies there and is counted apart.
#pragma once

#include <cstdint>

#include "pe/headers.h"
#include "pe/sections.h"

namespace quillon {

struct Overlay {
    std::uint64_t offset = 0;  // the end of the furthest raw data (or of the headers)
    std::uint64_t size = 0;    // 0: there is none
    // The certificate table's part of it, when the table lies inside it.
    std::uint64_t certificate_offset = 0;
    std::uint64_t certificate_size = 0;
};

Overlay locate_overlay(std::uint64_t file_size, const OptionalHeader& header, const SectionTable& sections);

}  // namespace quillon
