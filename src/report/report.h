// The report as a whole: every block after loading, in the fixed order.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"

namespace quillon {

// Prints the report of `image` and yields the exit status of a run that does
// not end inside a stage: 0 when the report is complete, 1 when the file is
// rejected as no PE image. With `summary` the report ends after the section
// table and the directories are never read. `mapping` chooses how the
// directory walks map addresses; every choice gives the same report.
int print_report(const ImageBuffer& image, bool summary,
                 RvaMap::Strategy mapping = RvaMap::Strategy::Automatic);

}  // namespace quillon
