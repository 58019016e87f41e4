#include "report/report.h"

#include "report/block_order.h"
#include "report/provenance_blocks.h"
#include "report/resource_blocks.h"
#include "report/full_blocks.h"
#include "report/hashes_blocks.h"
#include "report/signature_blocks.h"
#include "report/stages.h"

namespace quillon {
namespace {

struct TextRenderer {
    TextSink& out;
    void dos_header(const DosHeader& dos) { print_dos_header(dos, out); }
    void file_header(const FileHeader& header) { print_file_header(header, out); }
    void optional_header(const OptionalHeader& header) { print_optional_header(header, out); }
    void section_table(const ImageBuffer&, const FileHeader&, const SectionTable& table) {
        print_section_table(table, out);
    }
    void imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_imports(image, map, header, out);
    }
    void exports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_exports(image, map, header, out);
    }
    void headers_in_full(const ImageBuffer& image, const FileHeader& file_header, const OptionalHeader& header,
                         const SectionTable& sections) {
        print_headers_in_full(image, file_header, header, sections, out);
    }
    void exports_in_full(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_exports_in_full(image, map, header, out);
    }
    void imports_in_full(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_imports_in_full(image, map, header, out);
    }
    void bound_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_bound_imports(image, map, header, out);
    }
    void delay_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_delay_imports(image, map, header, out);
    }
    void debug_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_debug_directory(image, map, header, out);
    }
    void tls_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_tls_directory(image, map, header, out);
    }
    void overlay(const ImageBuffer& image, const OptionalHeader& header, const SectionTable& sections) {
        print_overlay(image, header, sections, out);
    }    void relocations(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_relocations(image, map, header, out);
    }
    void resources(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_resources(image, map, header, out);
    }
    void exception_directory(const RvaMap& map, const FileHeader& file_header, const OptionalHeader& header) {
        print_exception_directory(map, file_header, header, out);
    }
    void certificates(const ImageBuffer& image, const OptionalHeader& header) { print_certificates(image, header, out); }
    void rich_header(const ImageBuffer& image, const DosHeader& dos) { print_rich_header(image, dos, out); }
    void warnings(const ImageBuffer& image, const RvaMap& map, const DosHeader& dos, const FileHeader& file_header,
                  const OptionalHeader& header, const SectionTable& sections) {
        print_warnings(image, map, dos, file_header, header, sections, out);
    }
    void load_config(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_load_config(image, map, header, out);
    }    void clr_header(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        print_clr_header(image, map, header, out);
    }
    void hashes(const ImageBuffer& image, const DosHeader& dos, const HeaderOffsets& offsets,
                const OptionalHeader& header, const SectionTable& sections, const RvaMap* import_map,
                ImageDigests* signatures) {
        print_hashes(image, dos, offsets, header, sections, import_map, signatures, out);
    }
    void signatures(const ImageBuffer& image, const OptionalHeader& header, ImageDigests& digests) {
        print_signatures(image, header, digests, out);
    }
};

}  // namespace

void print_report(const ImageBuffer& image, TextSink& out, bool summary, RvaMap::Strategy mapping, bool all) {
    print_report(image, out, ReportScope{summary, all}, mapping);
}

void print_report(const ImageBuffer& image, TextSink& out, ReportScope scope, RvaMap::Strategy mapping) {
    TextRenderer renderer{out};
    render_blocks(image, scope, mapping, renderer);
}

}  // namespace quillon
