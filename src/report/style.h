// The report's colours: seven ANSI sequences, switched as a whole by g_color.
#pragma once

namespace quillon {

inline constexpr const char* RESET = "\x1b[0m";
inline constexpr const char* BOLD = "\x1b[1m";
inline constexpr const char* DIM = "\x1b[2m";
inline constexpr const char* GREEN = "\x1b[32m";
inline constexpr const char* YELLOW = "\x1b[33m";
inline constexpr const char* MAGENTA = "\x1b[35m";
inline constexpr const char* CYAN = "\x1b[36m";

// Off at start; set once by the colour decision before the first report line.
extern bool g_color;

// `sequence` when colour is on, the empty string when it is off, so a line
// printed without colour holds no escape byte at all.
inline const char* style(const char* sequence) { return g_color ? sequence : ""; }

}  // namespace quillon
