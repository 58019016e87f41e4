// The text report's blocks, one renderer each, run by print_report in this
// order. Each writes a decoded header, or walks a directory's cursors, into
// the sink; reading and printing stay interleaved, so the lines printed
// before a failure are exactly those that precede it in the report.
#pragma once

#include <cstdint>
#include <string>

#include "image/image_buffer.h"
#include "image/pe_format.h"
#include "image/rva_map.h"
#include "pe/headers.h"
#include "pe/sections.h"
#include "report/text_sink.h"

namespace quillon {

void print_dos_header(const DosHeader& dos, TextSink& out);

void print_file_header(const FileHeader& header, TextSink& out);
const char* machine_name(std::uint16_t machine);
// TimeDateStamp as "YYYY-MM-DD hh:mm:ss UTC", or "unknown" for 0 and 0xFFFFFFFF.
std::string timestamp_text(std::uint32_t time_date_stamp);

void print_optional_header(const OptionalHeader& header, TextSink& out);
const char* subsystem_name(std::uint16_t subsystem);

void print_section_table(const SectionTable& table, TextSink& out);

void print_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);

void print_exports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out);

}  // namespace quillon
