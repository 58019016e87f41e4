// The names pefile knows for imports by ordinal from the few DLLs that are
// usually linked by ordinal alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon {

// The name of `ordinal` in the DLL named `dll_lower` (lower case, with its
// extension: "ws2_32.dll", "wsock32.dll", "oleaut32.dll"); nothing for any
// other DLL or an ordinal the table lacks.
std::optional<std::string_view> known_ordinal_name(std::string_view dll_lower, std::uint16_t ordinal);

}  // namespace quillon
