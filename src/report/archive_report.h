// The blocks of an archive itself: its members' headers, then its symbol
// index (which member defines which symbol). Each member's own report comes
// after them, made by the run as the report of a file of its own.
#pragma once

#include "image/image_buffer.h"
#include "report/json_sink.h"
#include "report/report_scope.h"
#include "report/text_sink.h"

namespace quillon {

void archive_blocks(const ImageBuffer& file, const ReportScope& scope, TextSink& out);
// The members "file_kind" and "archive" of the archive's own object.
void archive_blocks(const ImageBuffer& file, const ReportScope& scope, JsonSink& out);

}  // namespace quillon
