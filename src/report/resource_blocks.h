// The resource tree, and the version information and manifests it holds:
// a text block of --all and a JSON member.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

void print_resources(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);
void write_resources(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);

}  // namespace quillon
