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

void print_rich_header(const ImageBuffer& image, const DosHeader& dos, TextSink& out);
void print_certificates(const ImageBuffer& image, const OptionalHeader& header, TextSink& out);
void print_relocations(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);
void print_exception_directory(const RvaMap& map, const FileHeader& file_header, const OptionalHeader& header,
                               TextSink& out);

void write_debug_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);
void write_tls_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);
void write_overlay(const ImageBuffer& image, const OptionalHeader& header, const SectionTable& sections,
                   JsonSink& out);

void write_rich_header(const ImageBuffer& image, const DosHeader& dos, JsonSink& out);
void write_certificates(const ImageBuffer& image, const OptionalHeader& header, JsonSink& out);
void write_relocations(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);
void write_exception_directory(const RvaMap& map, const FileHeader& file_header, const OptionalHeader& header,
                               JsonSink& out);

void print_clr_header(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);
void write_clr_header(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);

void print_load_config(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);
void write_load_config(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out);

void print_warnings(const ImageBuffer& image, const RvaMap& map, const DosHeader& dos, const FileHeader& file_header,
                    const OptionalHeader& header, const SectionTable& sections, TextSink& out);
void write_warnings(const ImageBuffer& image, const RvaMap& map, const DosHeader& dos, const FileHeader& file_header,
                    const OptionalHeader& header, const SectionTable& sections, JsonSink& out);

// RUNTIME_FUNCTION entries are 12 bytes for x64 and 8 for ARM64 (and
// ARM64EC, ARM64X); other machines have other layouts, not counted here.
std::uint32_t runtime_function_size(std::uint16_t machine);

}  // namespace quillon
