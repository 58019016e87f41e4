#include "report/json_report.h"

#include "report/block_order.h"
#include "report/json_blocks.h"

namespace quillon {
namespace {

struct JsonRenderer {
    JsonSink& out;
    void dos_header(const DosHeader& dos) { write_dos_header(dos, out); }
    void file_header(const FileHeader& header) { write_file_header(header, out); }
    void optional_header(const OptionalHeader& header) { write_optional_header(header, out); }
    void section_table(const SectionTable& table) { write_section_table(table, out); }
    void imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_imports(image, map, header, out);
    }
    void exports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
        write_exports(image, map, header, out);
    }
};

}  // namespace

void write_json_report(const ImageBuffer& image, JsonSink& out, bool summary, RvaMap::Strategy mapping) {
    JsonRenderer renderer{out};
    render_blocks(image, summary, mapping, renderer);
}

}  // namespace quillon
