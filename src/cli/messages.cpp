/*
 * Writes the message exactly as given, adding no newline, and ignores write failures.
 */
#include "cli/messages.h"

#include <cstdio>

namespace quillon {

void report_error(std::FILE* output, std::FILE* errors, std::string_view message) {
    std::fflush(output);
    std::fwrite(message.data(), 1, message.size(), errors);
    std::fflush(errors);
}

}  // namespace quillon
