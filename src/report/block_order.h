// The order of the report's blocks, the one list of them: each block is
// decoded and then handed to the renderer before the next is read, so that a
// failure stops every renderer at the same point, after the same blocks.
// A renderer has one member function per block.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"
#include "pe/sections.h"
#include "pe/signatures.h"

namespace quillon {

// What a report holds beyond the headers and sections.
struct ReportScope {
    bool summary = false;  // no directories at all
    bool all = false;      // the blocks in full after the default ones
    bool hashes = false;   // the file's fingerprints, last of all: they read the whole file
    bool signatures = false;  // the Authenticode signatures, after everything else
};

template <typename Renderer>
void render_blocks(const ImageBuffer& image, ReportScope scope, RvaMap::Strategy mapping, Renderer& render) {
    const DosHeader dos = decode_dos_header(image);
    render.dos_header(dos);
    const HeaderOffsets offsets = header_offsets(dos);
    check_pe_signature(image, offsets);

    const FileHeader file_header = decode_file_header(image, offsets);
    render.file_header(file_header);
    const OptionalHeader optional_header = decode_optional_header(image, offsets);
    render.optional_header(optional_header);
    const SectionTable sections = locate_section_table(image, offsets, file_header);
    render.section_table(image, file_header, sections);

    // The last blocks, which read the whole file. With both, --hashes
    // computes in its pass the Authenticode digests the signatures need.
    ImageDigests digests(image, offsets, optional_header);
    const auto whole_file_blocks = [&](const RvaMap* import_map) {
        if (scope.hashes) {
            render.hashes(image, dos, offsets, optional_header, sections, import_map,
                          scope.signatures ? &digests : nullptr);
        }
        if (scope.signatures) render.signatures(image, optional_header, digests);
    };

    // A summary never reads the directories, so no fault in them can fail it.
    if (scope.summary) {
        if (scope.all) {
            render.headers_in_full(image, file_header, optional_header, sections);
            render.rich_header(image, dos);
            render.overlay(image, optional_header, sections);
        }
        whole_file_blocks(nullptr);
        return;
    }
    const RvaMap map(sections.records, sections.count, mapping);
    render.imports(image, map, optional_header);
    render.exports(image, map, optional_header);
    if (!scope.all) {
        whole_file_blocks(&map);
        return;
    }
    render.headers_in_full(image, file_header, optional_header, sections);
    render.exports_in_full(image, map, optional_header);
    render.imports_in_full(image, map, optional_header);
    render.bound_imports(image, map, optional_header);
    render.delay_imports(image, map, optional_header);
    render.debug_directory(image, map, optional_header);
    render.tls_directory(image, map, optional_header);
    render.load_config(image, map, optional_header);
    render.relocations(image, map, optional_header);
    render.exception_directory(map, file_header, optional_header);
    render.resources(image, map, optional_header);
    render.clr_header(image, map, optional_header);
    render.certificates(image, optional_header);
    render.rich_header(image, dos);
    render.overlay(image, optional_header, sections);
    render.warnings(image, map, dos, file_header, optional_header, sections);
    whole_file_blocks(&map);
}

}  // namespace quillon
