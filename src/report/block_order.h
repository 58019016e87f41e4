// The order of the report's blocks, the one list of them, for both sinks:
// each header is decoded and shown before the next is read, and each block
// reads and writes before the next begins, so that a failure stops the text
// and the JSON report at the same point, after the same blocks.
#pragma once

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/pe_image.h"
#include "pe/signatures.h"
#include "report/blocks.h"
#include "report/full_block_titles.h"
#include "report/report_scope.h"

namespace quillon {

// Yields the required checks that fail (none without --checks).
template <typename Sink>
CheckSet report_blocks(const ImageBuffer& file, ReportScope scope, RvaMap::Strategy mapping, Sink& out) {
    PeImage image(file, mapping);
    // With --all, each block that has a full form shows that in its place.
    const bool all = scope.all;
    image.load_dos_header();
    all ? dos_header_in_full(image, out) : dos_header(image, out);
    image.load_file_header();
    all ? file_header_in_full(image, out) : file_header(image, out);
    image.load_optional_header();
    all ? optional_header_in_full(image, out) : optional_header(image, out);
    image.load_section_table();
    if (all) data_directories(image, out);
    all ? sections_in_full(image, out) : section_table(image, out);

    // The last blocks, which read the whole file. With both, --hashes
    // computes in its pass the Authenticode digests the signatures need.
    ImageDigests digests(file, image.offsets(), image.optional_header());
    // The checks come last: they need the address map, which a summary
    // builds for them alone.
    const auto whole_file_blocks = [&]() -> CheckSet {
        if (scope.hashes) hashes(image, scope.signatures || scope.checks ? &digests : nullptr, out);
        if (scope.signatures) signatures(image, digests, out);
        if (!scope.checks) return 0;
        if (!image.mapped()) image.map_sections();
        return checks(image, digests, scope.required, out);
    };

    // A summary never reads the directories, so no fault in them can fail it.
    if (scope.summary) {
        if (all) {
            rich_header(image, out);
            overlay(image, out);
        }
        return whole_file_blocks();
    }
    image.map_sections();
    all ? imports_in_full(image, out) : imports(image, out);
    all ? exports_in_full(image, out) : exports(image, out);
    if (!all) {
        return whole_file_blocks();
    }
    bound_imports(image, out);
    delay_imports(image, out);
    debug_directory(image, out);
    tls_directory(image, out);
    load_config(image, out);
    relocations(image, out);
    exception_directory(image, out);
    resources(image, out);
    clr_header(image, out);
    certificates(image, out);
    rich_header(image, out);
    overlay(image, out);
    coff_symbols(image, out);
    warnings(image, out);
    return whole_file_blocks();
}

}  // namespace quillon
