// The report stages, run by the driver in this order. Each prints its block
// through the sink and hands on only what the later stages need; a failure
// is thrown as a RunFailure.
#pragma once

#include <cstdint>
#include <string>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "report/text_sink.h"

namespace quillon {

// The COFF file header's fields, as read from its 20-byte record.
struct FileHeader {
    std::uint16_t Machine = 0;
    std::uint16_t NumberOfSections = 0;
    std::uint32_t TimeDateStamp = 0;
    std::uint32_t PointerToSymbolTable = 0;
    std::uint16_t SizeOfOptionalHeader = 0;
    std::uint16_t Characteristics = 0;
};

struct OptionalHeaderInfo {
    bool is_pe32_plus = false;
    std::uint32_t export_rva = 0;
    std::uint32_t import_rva = 0;
};

// The section records, in place in the image, and their count.
struct SectionTable {
    const std::uint8_t* sections = nullptr;
    std::uint16_t count = 0;
};

// Prints the DOS header block and yields e_lfanew; throws BadDosMagic or
// MissingPeSignature for a file that is no PE image.
std::uint32_t print_dos_header(const ImageBuffer& image, TextSink& out);

FileHeader decode_file_header(const std::uint8_t* record);
void print_file_header(const FileHeader& header, TextSink& out);
const char* machine_name(std::uint16_t machine);
// TimeDateStamp as "YYYY-MM-DD hh:mm:ss UTC", or "unknown" for 0 and 0xFFFFFFFF.
std::string timestamp_text(std::uint32_t time_date_stamp);

OptionalHeaderInfo print_optional_header(const ImageBuffer& image, std::uint32_t e_lfanew, TextSink& out);
const char* subsystem_name(std::uint16_t subsystem);

SectionTable print_section_table(const ImageBuffer& image, std::uint32_t e_lfanew, const FileHeader& header,
                                 TextSink& out);

void print_imports(const ImageBuffer& image, const RvaMap& map, std::uint32_t import_rva, bool is_pe32_plus,
                   TextSink& out);

void print_exports(const ImageBuffer& image, const RvaMap& map, std::uint32_t export_rva, TextSink& out);

}  // namespace quillon
