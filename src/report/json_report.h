// The report as JSON members of the file's object, block by block in the
// text report's order: decoding and writing interleaved in the same way, so
// a failure stops both at the same point.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "report/json_sink.h"

namespace quillon {

// With `hashes`, the member "hashes", and with `signatures`, the member
// "signatures", last.
void write_json_report(const ImageBuffer& image, JsonSink& out, bool summary,
                       RvaMap::Strategy mapping = RvaMap::Strategy::Automatic, bool hashes = false,
                       bool signatures = false);

}  // namespace quillon
