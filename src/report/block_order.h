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
#include "report/demangle.h"
#include "report/full_block_titles.h"
#include "report/report_scope.h"

namespace quillon {

// Yields the required checks that fail (none without --checks).
template <typename Sink>
CheckSet report_blocks(const ImageBuffer& file, ReportScope scope, RvaMap::Strategy mapping, Sink& out) {
    PeImage image(file, mapping);
    const DemangleCharge demangling(out, file, scope.demangle);
    // With --all, each block that has a full form shows that in its place.
    // Every header is read whether or not --only shows it: the next needs it.
    const bool all = scope.all;
    using enum Block;
    out.reading("dos_header");
    image.load_dos_header();
    if (scope.shows(DosHeader)) all ? dos_header_in_full(image, out) : dos_header(image, out);
    out.reading("file_header");
    image.load_file_header();
    if (scope.shows(FileHeader)) all ? file_header_in_full(image, out) : file_header(image, out);
    out.reading("optional_header");
    image.load_optional_header();
    if (scope.shows(OptionalHeader)) all ? optional_header_in_full(image, out) : optional_header(image, out);
    out.reading("sections");
    image.load_section_table();
    if (scope.shows_extra(DataDirectories)) data_directories(image, out);
    if (scope.shows(Sections)) all ? sections_in_full(image, out) : section_table(image, out);

    // The last blocks, which read the whole file. With both, --hashes
    // computes in its pass the Authenticode digests the signatures need.
    ImageDigests digests(file, image.offsets(), image.optional_header());
    // The checks come last: they need the address map, which a summary
    // builds for them alone.
    const auto whole_file_blocks = [&]() -> CheckSet {
        if (scope.hashes) hashes(image, scope.signatures || scope.checks ? &digests : nullptr, out);
        if (scope.signatures) signatures(image, digests, scope.trust, out);
        if (!scope.checks) return 0;
        if (!image.mapped()) image.map_sections();
        return checks(image, digests, scope.required, out);
    };

    // A summary never reads the directories, so no fault in them can fail
    // it; nor does a report whose --only names none of them (the import
    // hash reads the imports).
    constexpr BlockSet read_without_map = block_bit(DosHeader) | block_bit(FileHeader) | block_bit(OptionalHeader) |
                                          block_bit(DataDirectories) | block_bit(Sections) | block_bit(RichHeader) |
                                          block_bit(Overlay) | block_bit(Signatures) | block_bit(Checks);
    if (scope.summary || (scope.only != 0 && (scope.only & ~read_without_map) == 0)) {
        if (scope.shows_extra(RichHeader)) rich_header(image, out);
        if (scope.shows_extra(Overlay)) overlay(image, out);
        return whole_file_blocks();
    }
    out.reading("sections");
    image.map_sections();
    if (scope.shows(Imports)) all ? imports_in_full(image, out) : imports(image, out);
    if (scope.shows(Exports)) all ? exports_in_full(image, out) : exports(image, out);
    if (scope.shows_extra(BoundImports)) bound_imports(image, out);
    if (scope.shows_extra(DelayImports)) delay_imports(image, out);
    if (scope.shows_extra(DebugDirectory)) debug_directory(image, out);
    if (scope.shows_extra(TlsDirectory)) tls_directory(image, out);
    if (scope.shows_extra(LoadConfig)) load_config(image, out);
    if (scope.shows_extra(BaseRelocations)) relocations(image, out);
    if (scope.shows_extra(ExceptionDirectory)) exception_directory(image, out);
    if (scope.shows_extra(Resources)) resources(image, out);
    if (scope.shows_extra(ClrHeader)) clr_header(image, out);
    if (scope.shows_extra(Certificates)) certificates(image, out);
    if (scope.shows_extra(RichHeader)) rich_header(image, out);
    if (scope.shows_extra(Overlay)) overlay(image, out);
    if (scope.shows_extra(CoffSymbolTable)) coff_symbols(image, out);
    if (scope.shows_extra(Warnings)) warnings(image, out);
    return whole_file_blocks();
}

}  // namespace quillon
