// The --hashes block, in text and as the JSON member "hashes".
#pragma once

#include <string>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"
#include "pe/sections.h"
#include "pe/signatures.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

// `import_map` is null when the imports are not read (a summary);
// `signatures` is given when the signatures block follows, which then takes
// the Authenticode digests it needs from this block's pass.
void print_hashes(const ImageBuffer& image, const DosHeader& dos, const HeaderOffsets& offsets,
                  const OptionalHeader& header, const SectionTable& sections, const RvaMap* import_map,
                  ImageDigests* signatures, TextSink& out);
void write_hashes(const ImageBuffer& image, const DosHeader& dos, const HeaderOffsets& offsets,
                  const OptionalHeader& header, const SectionTable& sections, const RvaMap* import_map,
                  ImageDigests* signatures, JsonSink& out);

// An entropy in bits per byte with two decimals, "7.99".
std::string entropy_text(double entropy);

}  // namespace quillon
