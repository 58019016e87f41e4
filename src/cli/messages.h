// The one line on standard error that ends the report of a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "report/failure_message.h"

namespace quillon {

// Writes `message` on `errors` (standard error), after `output` (standard
// output) is flushed, so that with both sent to one file every line stays
// whole and in order.
void report_error(std::FILE* output, std::FILE* errors, std::string_view message);

}  // namespace quillon
