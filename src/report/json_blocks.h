// One JSON renderer per block: each writes its member of the file's object.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"
#include "pe/sections.h"
#include "report/json_sink.h"

namespace quillon {

// Declares writers that each add one keyed member to the object already open in the sink, so that
// object must be open first, and the order of calls is the order of members. From
// write_bound_imports on, they take the image and an RVA map and decode their directory while
// writing it.
void write_dos_header(const DosHeader& dos, JsonSink& out);
void write_file_header(const FileHeader& header, JsonSink& out);
void write_optional_header(const OptionalHeader& header, JsonSink& out);
void write_section_table(const ImageBuffer& image, const FileHeader& header, const SectionTable& table,
                         JsonSink& out);
void write_data_directories(const OptionalHeader& header, const SectionTable& sections, JsonSink& out);
void write_bound_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);
void write_delay_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);
void write_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);
void write_exports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);

}  // namespace quillon
