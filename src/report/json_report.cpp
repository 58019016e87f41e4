/*
 * Joins the block walk in render_blocks to the JSON writers. render_blocks decides which blocks
 * are reported and in what order, and calls the renderer method for each; the method adds the sink
 * and passes its arguments to the matching write function. The renderer keeps no state besides the
 * sink, so the order of members in the document is simply the order of those calls.
 */
#include "report/json_report.h"

#include "report/block_order.h"
#include "report/provenance_blocks.h"
#include "report/resource_blocks.h"
#include "report/json_blocks.h"
#include "report/hashes_blocks.h"
#include "report/signature_blocks.h"

namespace quillon {
namespace {

// It has no base class: render_blocks takes it as a template argument and finds the methods by
// name and parameters. Renaming one or changing its parameters must be matched in render_blocks
// and in the other renderers it serves.
struct JsonRenderer {
    // Borrowed, not owned: the sink must outlive the renderer.
    JsonSink& out;
    void dos_header(const DosHeader& dos) { write_dos_header(dos, out); }
    void file_header(const FileHeader& header) { write_file_header(header, out); }
    void optional_header(const OptionalHeader& header) { write_optional_header(header, out); }
    void section_table(const ImageBuffer& image, const FileHeader& header, const SectionTable& table) {
        write_section_table(image, header, table, out);
    }
    void imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_imports(image, map, header, out);
    }
    void exports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_exports(image, map, header, out);
    }
    // Only the data directories are written, since the header and section members already hold
    // every field the JSON reports; the image and file header go unused.
    void headers_in_full(const ImageBuffer&, const FileHeader&, const OptionalHeader& header,
                         const SectionTable& sections) {
        write_data_directories(header, sections, out);
    }
    // The import and export members always hold these tables in full.
    void exports_in_full(const ImageBuffer&, const RvaMap&, const OptionalHeader&) {}
    // The body is empty, but the method must exist for the block walk to compile.
    void imports_in_full(const ImageBuffer&, const RvaMap&, const OptionalHeader&) {}
    void bound_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_bound_imports(image, map, header, out);
    }
    void delay_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_delay_imports(image, map, header, out);
    }
    void debug_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_debug_directory(image, map, header, out);
    }
    void tls_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_tls_directory(image, map, header, out);
    }
    void overlay(const ImageBuffer& image, const OptionalHeader& header, const SectionTable& sections) {
        write_overlay(image, header, sections, out);
    }    void relocations(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_relocations(image, map, header, out);
    }
    void resources(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_resources(image, map, header, out);
    }
    void exception_directory(const RvaMap& map, const FileHeader& file_header, const OptionalHeader& header) {
        write_exception_directory(map, file_header, header, out);
    }
    void certificates(const ImageBuffer& image, const OptionalHeader& header) { write_certificates(image, header, out); }
    void rich_header(const ImageBuffer& image, const DosHeader& dos) { write_rich_header(image, dos, out); }
    void warnings(const ImageBuffer& image, const RvaMap& map, const DosHeader& dos, const FileHeader& file_header,
                  const OptionalHeader& header, const SectionTable& sections) {
        write_warnings(image, map, dos, file_header, header, sections, out);
    }
    void load_config(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_load_config(image, map, header, out);
    }    void clr_header(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_clr_header(image, map, header, out);
    }
    // import_map and signatures come as pointers, so either may be null, and they are passed on as
    // they are. The signatures method below takes its digests by reference and so needs an object
    // that exists.
    void hashes(const ImageBuffer& image, const DosHeader& dos, const HeaderOffsets& offsets,
                const OptionalHeader& header, const SectionTable& sections, const RvaMap* import_map,
                ImageDigests* signatures) {
        write_hashes(image, dos, offsets, header, sections, import_map, signatures, out);
    }
    void signatures(const ImageBuffer& image, const OptionalHeader& header, ImageDigests& digests) {
        write_signatures(image, header, digests, out);
    }
};

}  // namespace

// Writes members only: the file's object must already be open, as JsonSink::begin_file leaves it,
// and is closed later by end_file. Failures are not handled here; a block cut short may leave
// containers open, which JsonSink::record_failure closes before adding the error member.
void write_json_report(const ImageBuffer& image, JsonSink& out, bool summary, RvaMap::Strategy mapping,
                       bool hashes, bool signatures) {
    JsonRenderer renderer{out};
    // The scope is filled by position with four booleans, so swapping two would still compile. The
    // second is true whatever the caller asks for.
    render_blocks(image, ReportScope{summary, true, hashes, signatures}, mapping, renderer);
}

}  // namespace quillon
