// Pieces of the evidence that the warnings and the release checks give.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pe/sections.h"

namespace quillon {

// The pieces one after the other (appended, not added: g++ 12 warns falsely
// on long chains of +).
inline std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) text.append(piece);
    return text;
}

// A section as the evidence names it: its place in the table, from 1, and
// its 8-byte name.
inline std::string section_label(std::uint32_t index, const Section& s) {
    return joined({"[", std::to_string(index + 1), "] ", s.Name.substr(0, 8)});
}

}  // namespace quillon
