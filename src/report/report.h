// The report as a whole, in text or as the JSON members of the file's
// object: every block after loading, in the fixed order.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/checks.h"
#include "report/json_sink.h"
#include "report/report_scope.h"
#include "report/text_sink.h"

namespace quillon {

// Prints the report of `image` through `out`, or throws the RunFailure that
// stops it (the lines before it stay written). `mapping` chooses how the
// directory walks map addresses; every choice gives the same report.
// Yields the checks of `scope.required` that fail.
CheckSet print_report(const ImageBuffer& image, TextSink& out, ReportScope scope,
                      RvaMap::Strategy mapping = RvaMap::Strategy::Automatic);

// The same as JSON members. JSON always holds the tables in full; the
// scope's `all` adds the COFF symbol table, which --only can also name.
CheckSet write_json_report(const ImageBuffer& image, JsonSink& out, ReportScope scope,
                           RvaMap::Strategy mapping = RvaMap::Strategy::Automatic);

}  // namespace quillon
