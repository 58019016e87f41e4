// Where an image came from and what it carries beyond its tables: the debug
// directory with its CodeView record, the TLS directory with its callbacks,
// and the overlay. Text blocks of --all, and JSON members.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"
#include "pe/sections.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

void print_debug_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);
void print_tls_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);
void print_overlay(const ImageBuffer& image, const OptionalHeader& header, const SectionTable& sections,
                   TextSink& out);

void write_debug_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);
void write_tls_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);
void write_overlay(const ImageBuffer& image, const OptionalHeader& header, const SectionTable& sections,
                   JsonSink& out);

}  // namespace quillon
