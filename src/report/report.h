// The report as a whole: every block after loading, in the fixed order.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "report/block_order.h"
#include "report/text_sink.h"

namespace quillon {

// Prints the report of `image` through `out`, or throws the RunFailure that
// stops it (the lines before it stay written). With `summary` the report
// ends after the section table and the directories are never read.
// `mapping` chooses how the directory walks map addresses; every choice
// gives the same report. With `all` the blocks in full follow; the scope's
// `hashes` and `signatures` add those blocks last.
void print_report(const ImageBuffer& image, TextSink& out, bool summary,
                  RvaMap::Strategy mapping = RvaMap::Strategy::Automatic, bool all = false);
// The same, with what the report holds named field by field.
void print_report(const ImageBuffer& image, TextSink& out, ReportScope scope,
                  RvaMap::Strategy mapping = RvaMap::Strategy::Automatic);

}  // namespace quillon
