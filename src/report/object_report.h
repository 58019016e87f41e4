// The report of a COFF file that is not an image, in the order its blocks
// take: an object's header, sections with their relocations, symbols; an
// import object's one record; what an LTO object is, undecoded.
#pragma once

#include "image/image_buffer.h"
#include "pe/file_kind.h"
#include "report/json_sink.h"
#include "report/report_scope.h"
#include "report/text_sink.h"

namespace quillon {

// Whether a file of `kind` has a report of its own here (every kind but an
// image, an archive and bytes of no known kind).
bool is_object_kind(FileKind kind);

void print_object_report(const ImageBuffer& file, FileKind kind, const ReportScope& scope, TextSink& out);
// The members of the file's object, after its "file_kind".
void write_json_object_report(const ImageBuffer& file, FileKind kind, const ReportScope& scope, JsonSink& out);

}  // namespace quillon
