// Every line of the report goes out through here.
#pragma once

#if defined(__MINGW32__)
#define QUILLON_PRINTF_FORMAT __gnu_printf__
#else
#define QUILLON_PRINTF_FORMAT __printf__
#endif

namespace quillon {

// printf to standard output, unless the image's file was truncated under the
// report: then the run ends with that message before a line made from
// vanished bytes can be printed.
[[gnu::format(QUILLON_PRINTF_FORMAT, 1, 2)]] void print_line(const char* format, ...);

}  // namespace quillon
