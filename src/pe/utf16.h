// UTF-16LE text from the file (resource names, version strings) turned into
// bytes for the sinks, without losing anything: a lone surrogate becomes its
// three-byte generalised UTF-8 form, which is ill-formed UTF-8 and so comes
// out escaped byte by byte in the inert form.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

// `count` UTF-16LE code units at `units` (which the caller has bounded).
std::string utf16le_to_utf8(const std::uint8_t* units, std::uint64_t count);

}  // namespace quillon
