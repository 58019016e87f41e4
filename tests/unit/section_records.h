// Section tables for the address-mapping tests: records with only the three
// fields the mapping reads filled in, the rest bytes that must not be taken
// for them.
#pragma once

#include <cstdint>
#include <vector>

namespace quillon {

struct SectionSpec {
    std::uint32_t VirtualAddress, VirtualSize, PointerToRawData;
};

inline std::vector<std::uint8_t> section_table(const std::vector<SectionSpec>& specs) {
    std::vector<std::uint8_t> table(specs.size() * 40, 0xee);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) table[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    for (std::size_t i = 0; i < specs.size(); ++i) {
        put(i * 40 + 8, specs[i].VirtualSize);
        put(i * 40 + 12, specs[i].VirtualAddress);
        put(i * 40 + 20, specs[i].PointerToRawData);
    }
    return table;
}

}  // namespace quillon
