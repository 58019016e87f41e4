// --oneline: the facts of one file on one tab-separated line, path first, in
// fixed columns, for sort, cut, join and awk. docs/design.md lists the
// columns.
#pragma once

#include <string_view>

#include "image/failure.h"
#include "image/image_buffer.h"
#include "pe/checks.h"
#include "report/report_scope.h"
#include "report/text_sink.h"

namespace quillon {

// The line of an image: every column is worked out before any is written,
// so a failure leaves nothing of it. Yields the required checks that fail.
CheckSet write_oneline(const ImageBuffer& file, std::string_view path, ReportScope scope, TextSink& out);

// The line of a file whose line could not be made: its path, "error" and
// the failure's kind.
void write_oneline_failure(std::string_view path, Failure kind, TextSink& out);

}  // namespace quillon
