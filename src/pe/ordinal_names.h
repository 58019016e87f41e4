// The names pefile knows for imports by ordinal from the few DLLs that are
// usually linked by ordinal alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon {

// The name of `ordinal` in the DLL named `dll` (with its extension, in any
// case of ASCII letters: "ws2_32.dll", "WSOCK32.DLL", "OleAut32.dll");
// nothing for any other DLL or an ordinal the table lacks.
std::optional<std::string_view> known_ordinal_name(std::string_view dll, std::uint16_t ordinal);

}  // namespace quillon
