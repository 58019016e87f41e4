// Images built to stress the directory walks: up to 65,535 sections with the
// import and export tables in the last one, so that every address the walks
// map lies behind all the others.
#pragma once

#include <cstdint>

#include "support/pe_builder.h"

namespace testpe {

struct AdversarialSpec {
    bool pe32_plus = true;
    std::uint32_t sections = 65534;   // all but the last are 4 KiB fillers
    std::uint32_t imports = 1000000;  // by name, 1,000 to a DLL
    std::uint32_t exports = 0;        // named exports, one per function
    std::uint64_t section_data = 0;   // bytes of raw data in the first filler
    std::uint64_t overlay = 0;        // bytes after the last section
    std::uint32_t resources = 0;      // RCDATA resources, each with its own name and language table
    std::uint32_t relocations = 0;    // DIR64/HIGHLOW entries, 1,000 to a block
};

Image adversarial_image(const AdversarialSpec& spec);

}  // namespace testpe
