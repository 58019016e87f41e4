// UTF-16 text (resource names, version strings, a Windows command line)
// turned into UTF-8 bytes without losing anything: a lone surrogate, legal in
// UTF-16 file names and found in hostile files, becomes its three-byte
// generalised UTF-8 form, which is ill-formed UTF-8, so the inert form shows
// it escaped byte by byte and no path made of it opens another file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon {

// `count` code units, `unit(i)` giving the i-th.
template <typename UnitAt>
std::string utf16_to_utf8(std::uint64_t count, UnitAt unit) {
    std::string text;
    text.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t c = unit(i);
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < count) {
            const std::uint32_t low = unit(i + 1);
            if (low >= 0xdc00 && low < 0xe000) {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            }
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xe0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            text += static_cast<char>(0xf0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return text;
}

// `count` UTF-16LE code units at `units` (which the caller has bounded).
std::string utf16le_to_utf8(const std::uint8_t* units, std::uint64_t count);

}  // namespace quillon
