// The parts of the load configuration block that follow its fields: the
// machine named as the hybrid it is, the hybrid (CHPE) metadata of ARM64EC
// and ARM64X images, and the dynamic value relocation table. Each writes
// nothing for an image that has none of it.
#pragma once

#include "pe/load_config.h"
#include "pe/pe_image.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

void hybrid_metadata(const PeImage& image, const LoadConfig& config, TextSink& out);
void hybrid_metadata(const PeImage& image, const LoadConfig& config, JsonSink& out);
void dynamic_relocations(const PeImage& image, const LoadConfig& config, TextSink& out);
void dynamic_relocations(const PeImage& image, const LoadConfig& config, JsonSink& out);

}  // namespace quillon
