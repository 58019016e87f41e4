#include "report/report.h"

#include "image/pe_format.h"
#include "report/stages.h"

namespace quillon {

int print_report(const ImageBuffer& image, bool summary, RvaMap::Strategy mapping) {
    const std::optional<std::uint32_t> e_lfanew = print_dos_header(image);
    if (!e_lfanew) return 1;

    const FileHeader file_header = decode_file_header(image.view<pe::IMAGE_FILE_HEADER>(
        std::uint64_t{*e_lfanew} + pe::file_header_offset));
    print_file_header(file_header);

    const OptionalHeaderInfo optional_header = print_optional_header(image, *e_lfanew);
    const SectionTable table = print_section_table(image, *e_lfanew, file_header);

    // A summary never reads the directories, so no fault in them can fail it.
    if (!summary) {
        const RvaMap map(table.sections, table.count, mapping);
        print_imports(image, map, optional_header.import_rva, optional_header.is_pe32_plus);
        print_exports(image, map, optional_header.export_rva);
    }
    return 0;
}

}  // namespace quillon
