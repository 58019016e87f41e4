// Bytes from the file shown as lowercase hex digits (a hash the file carries),
// built in pieces so that a blob of any size costs one piece of memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "image/hex.h"

namespace quillon {

// Writes the digits of `bytes` through `write(std::string_view)`, `piece`
// bytes' worth at a time, built in `scratch`.
template <typename Write>
void write_hex(std::string_view bytes, std::string& scratch, std::size_t piece, Write&& write) {
    while (!bytes.empty()) {
        const std::size_t cut = bytes.size() < piece ? bytes.size() : piece;
        scratch.clear();
        append_hex(scratch, bytes.substr(0, cut));
        write(std::string_view(scratch));
        bytes.remove_prefix(cut);
    }
}

}  // namespace quillon
