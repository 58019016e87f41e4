// The overlay: the bytes past the end of the last section's raw data, where
// installers keep their payloads. The certificate table, which the loader
// does not map, usually lies there, and so does the COFF symbol table of an
// image linked with its symbols: each is counted apart.
#pragma once

#include <cstdint>

#include "pe/headers.h"
#include "pe/sections.h"

namespace quillon {

struct Overlay {
    std::uint64_t offset = 0;  // the end of the furthest raw data (or of the headers)
    std::uint64_t size = 0;    // 0: there is none
    // The certificate table's part of it, when the table lies inside it.
    std::uint64_t certificate_offset = 0;
    std::uint64_t certificate_size = 0;
    // The COFF symbol table and the string table after it, when they lie
    // inside it.
    std::uint64_t symbol_table_offset = 0;
    std::uint64_t symbol_table_size = 0;
};

Overlay locate_overlay(std::uint64_t file_size, const OptionalHeader& header, const SectionTable& sections);

// The same, with the COFF symbol table that `file_header` points at counted
// apart: reads the 4-byte size of its string table.
Overlay locate_overlay(const ImageBuffer& file, const FileHeader& file_header, const OptionalHeader& header,
                       const SectionTable& sections);

// Where the COFF symbol table lies and how long it is with its string table:
// NumberOfSymbols records of 18 bytes, then the strings, whose first 4 bytes
// give their size (the 4 included). A string table whose size is under 4 or
// runs past the end of the file is not counted; a symbol table that runs
// past the end is none (size 0).
struct SymbolTableExtent {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
SymbolTableExtent locate_symbol_table(const ImageBuffer& file, const FileHeader& file_header);

}  // namespace quillon
