// The blocks of an archive itself: its members' headers, then its symbol
// index (which member defines which symbol). Each member's own report comes
// after them, made by the run as the report of a file of its own.
#pragma once

#include <functional>

#include "image/image_buffer.h"
#include "pe/archive.h"
#include "report/json_sink.h"
#include "report/report_scope.h"
#include "report/text_sink.h"

namespace quillon {

void archive_blocks(const ImageBuffer& file, const ReportScope& scope, TextSink& out);
// The members "file_kind" and "archive" of the archive's own object.
void archive_blocks(const ImageBuffer& file, const ReportScope& scope, JsonSink& out);

// Calls `each` with every ordinary member whose header is whole (its data
// cut to the end of the file when its Size runs past it), in order, and the
// member's bytes as a file of their own; what that file's readers read is
// counted against the archive's budget, whether `each` returns or throws.
void for_each_member_file(const ImageBuffer& archive,
                          const std::function<void(const ArchiveMember&, const ImageBuffer&)>& each);

}  // namespace quillon
