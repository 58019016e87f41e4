#include "report/escape.h"

#include <algorithm>

namespace quillon {
namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

}  // namespace

std::string escape_control_bytes(std::string_view name) {
    // Names are almost always clean; hand those back without rebuilding them.
    if (std::none_of(name.begin(), name.end(),
                     [](char c) { return is_control(static_cast<unsigned char>(c)); })) {
        return std::string(name);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(name.size() + 16);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_control(byte)) {
            escaped += "\\x";
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0xf];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace quillon
