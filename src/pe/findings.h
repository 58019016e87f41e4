// Findings that analysts and loaders care about, each exact: a fact of the
// file with its evidence, never a guess.
#pragma once

#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"
#include "pe/pe_image.h"
#include "pe/sections.h"

namespace quillon {

struct Finding {
    const char* name;      // a stable name: "entry_point_outside_sections", ...
    std::string evidence;  // what in the file shows it
};

// The findings of an image whose headers and sections are decoded: the entry
// point outside every section or in a writable one; sections that overlap in
// memory or in the file; a section both writable and executable; SizeOfImage
// or SizeOfHeaders inconsistent with the sections; a data directory outside
// every section; TLS callbacks; a Rich header whose key is not its checksum.
std::vector<Finding> find_warnings(const PeImage& image);

}  // namespace quillon
