// Names taken from the image are hostile input: a control byte printed raw
// could drive the user's terminal or forge report lines.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// `name` with every byte 0x01-0x1F and 0x7F written as \xHH (lowercase hex);
// all other bytes, 0x80-0xFF included, are kept as they are.
std::string escape_control_bytes(std::string_view name);

// The same, appended to `out`.
void append_escaped(std::string& out, std::string_view name);

}  // namespace quillon
