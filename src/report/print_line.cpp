#include "report/print_line.h"

#include <cstdarg>
#include <cstdio>

#include <charconv>

#include "image/image_buffer.h"
#include "report/escape.h"

namespace quillon {

void print_line(const char* format, ...) {
    end_run_if_truncated();
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

std::string& Line::scratch() {
    static std::string text;
    return text;
}

Line& Line::name(std::string_view bytes) {
    // Copied here, before the check in print(): bytes of a mapped file are
    // never read while the line is being written out.
    append_escaped(text_, bytes);
    return *this;
}

Line& Line::number(std::uint32_t value, int width) {
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<int>(end - digits);
    if (width > length) text_.append(static_cast<std::size_t>(width - length), ' ');
    text_.append(digits, end);
    return *this;
}

void Line::print() {
    end_run_if_truncated();
#if defined(__GLIBC__)
    // Single-threaded: the stream's lock is pure cost here.
    fwrite_unlocked(text_.data(), 1, text_.size(), stdout);
#else
    std::fwrite(text_.data(), 1, text_.size(), stdout);
#endif
}

}  // namespace quillon
