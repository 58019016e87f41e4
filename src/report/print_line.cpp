#include "report/print_line.h"

#include <cstdarg>
#include <cstdio>

#include "image/image_buffer.h"

namespace quillon {

void print_line(const char* format, ...) {
    if (image_truncated()) fail_truncated();
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

}  // namespace quillon
