// The blocks that --all adds after the default report: the headers in full,
// the data directories, the sections in full, and the import and export
// tables in full with the bound and delay-load imports.
#pragma once

#include <optional>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"
#include "pe/sections.h"
#include "report/text_sink.h"

namespace quillon {

void print_headers_in_full(const ImageBuffer& image, const FileHeader& file_header,
                           const OptionalHeader& optional_header, const SectionTable& sections, TextSink& out);
void print_exports_in_full(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);
void print_imports_in_full(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);
void print_bound_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);
void print_delay_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);

}  // namespace quillon
