// Every line of the report goes out through here.
#pragma once

#if defined(__MINGW32__)
#define QUILLON_PRINTF_FORMAT __gnu_printf__
#else
#define QUILLON_PRINTF_FORMAT __printf__
#endif

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// printf to standard output, unless the image's file was truncated under the
// report: then the run ends with that message before a line made from
// vanished bytes can be printed.
[[gnu::format(QUILLON_PRINTF_FORMAT, 1, 2)]] void print_line(const char* format, ...);

// A report line built piece by piece and written with one call, under the
// same check as print_line. The lines that come once per import or export
// are built this way: they are most of a large report, and printf's parsing
// of the format would be most of their cost.
class Line {
public:
    Line() : text_(scratch()) { text_.clear(); }
    Line& text(std::string_view piece) {
        text_.append(piece);
        return *this;
    }
    // A name taken from the image, its control bytes escaped.
    Line& name(std::string_view bytes);
    // Decimal, right-aligned in `width` columns like printf's "%4u".
    Line& number(std::uint32_t value, int width = 0);
    void print();

private:
    // One line at a time, so one buffer serves every line of the run.
    static std::string& scratch();
    std::string& text_;
};

}  // namespace quillon
