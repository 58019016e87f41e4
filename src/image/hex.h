// Hex digits, the one helper for them: bytes as lowercase pairs (digests,
// hashes a file carries) and a value as "0x" with its digits.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr char hex_digits[] = "0123456789abcdef";

inline void append_hex(std::string& out, std::span<const unsigned char> bytes) {
    for (const unsigned char byte : bytes) {
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0xf];
    }
}

inline void append_hex(std::string& out, std::string_view bytes) {
    append_hex(out, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// The bytes as one string of lowercase hex pairs.
inline std::string hex_text(std::span<const unsigned char> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    append_hex(text, bytes);
    return text;
}

// "0x" and the value's lowercase digits, unpadded: "0x1f".
inline std::string hex_value(std::uint64_t value) {
    char digits[16];
    char* const stop = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    return "0x" + std::string(digits, static_cast<std::size_t>(stop - digits));
}

}  // namespace quillon
