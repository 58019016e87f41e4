/*
 * Fills the image one header at a time, each step storing the offsets, counts or records that
 * later steps take as input.
 */
#include "pe/pe_image.h"

namespace quillon {

void PeImage::load_dos_header() {
    dos_header_ = decode_dos_header(file_);
    offsets_ = header_offsets(dos_header_);
}

void PeImage::load_file_header() {
    check_pe_signature(file_, offsets_);
    file_header_ = decode_file_header(file_, offsets_);
}

void PeImage::load_optional_header() { optional_header_ = decode_optional_header(file_, offsets_); }

void PeImage::load_section_table() { sections_ = locate_section_table(file_, offsets_, file_header_); }

// Reads sections_, so load_section_table() must come first; calling it again replaces the map.
void PeImage::map_sections() { map_.emplace(sections_.records, sections_.count, mapping_); }

}  // namespace quillon
