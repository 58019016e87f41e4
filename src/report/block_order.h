// The order of the report's blocks, the one list of them: each block is
// decoded and then handed to the renderer before the next is read, so that a
// failure stops every renderer at the same point, after the same blocks.
// A renderer has one member function per block.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"
#include "pe/sections.h"

namespace quillon {

template <typename Renderer>
void render_blocks(const ImageBuffer& image, bool summary, RvaMap::Strategy mapping, Renderer& render) {
    const DosHeader dos = decode_dos_header(image);
    render.dos_header(dos);
    const HeaderOffsets offsets = header_offsets(dos);
    check_pe_signature(image, offsets);

    const FileHeader file_header = decode_file_header(image, offsets);
    render.file_header(file_header);
    const OptionalHeader optional_header = decode_optional_header(image, offsets);
    render.optional_header(optional_header);
    const SectionTable sections = locate_section_table(image, offsets, file_header);
    render.section_table(sections);

    // A summary never reads the directories, so no fault in them can fail it.
    if (!summary) {
        const RvaMap map(sections.records, sections.count, mapping);
        render.imports(image, map, optional_header);
        render.exports(image, map, optional_header);
    }
}

}  // namespace quillon
