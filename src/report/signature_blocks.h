// The Authenticode signatures of the certificate table (--signatures): a
// text block at the end of the report and the "signatures" JSON member.
#pragma once

#include "image/image_buffer.h"
#include "pe/headers.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

void print_signatures(const ImageBuffer& image, const HeaderOffsets& offsets, const OptionalHeader& header,
                      TextSink& out);
void write_signatures(const ImageBuffer& image, const HeaderOffsets& offsets, const OptionalHeader& header,
                      JsonSink& out);

}  // namespace quillon
