// The Authenticode signatures of the certificate table (--signatures): a
// text block at the end of the report and the "signatures" JSON member.
#pragma once

#include "image/image_buffer.h"
#include "pe/headers.h"
#include "pe/signatures.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

// `digests` holds what --hashes computed before, if it ran.
void print_signatures(const ImageBuffer& image, const OptionalHeader& header, ImageDigests& digests,
                      TextSink& out);
void write_signatures(const ImageBuffer& image, const OptionalHeader& header, ImageDigests& digests, JsonSink& out);

}  // namespace quillon
