#include "report/report.h"

#include "image/pe_format.h"
#include "report/stages.h"

namespace quillon {

void print_report(const ImageBuffer& image, TextSink& out, bool summary, RvaMap::Strategy mapping) {
    const std::uint32_t e_lfanew = print_dos_header(image, out);

    const FileHeader file_header = decode_file_header(
        image.view<pe::IMAGE_FILE_HEADER>(std::uint64_t{e_lfanew} + pe::file_header_offset));
    print_file_header(file_header, out);

    const OptionalHeaderInfo optional_header = print_optional_header(image, e_lfanew, out);
    const SectionTable table = print_section_table(image, e_lfanew, file_header, out);

    // A summary never reads the directories, so no fault in them can fail it.
    if (!summary) {
        const RvaMap map(table.sections, table.count, mapping);
        print_imports(image, map, optional_header.import_rva, optional_header.is_pe32_plus, out);
        print_exports(image, map, optional_header.export_rva, out);
    }
}

}  // namespace quillon
