#include "report/report.h"

#include "pe/headers.h"
#include "pe/sections.h"
#include "report/stages.h"

namespace quillon {

void print_report(const ImageBuffer& image, TextSink& out, bool summary, RvaMap::Strategy mapping) {
    const DosHeader dos = decode_dos_header(image);
    print_dos_header(dos, out);
    const HeaderOffsets offsets = header_offsets(dos);
    check_pe_signature(image, offsets);

    const FileHeader file_header = decode_file_header(image, offsets);
    print_file_header(file_header, out);
    const OptionalHeader optional_header = decode_optional_header(image, offsets);
    print_optional_header(optional_header, out);
    const SectionTable sections = locate_section_table(image, offsets, file_header);
    print_section_table(sections, out);

    // A summary never reads the directories, so no fault in them can fail it.
    if (!summary) {
        const RvaMap map(sections.records, sections.count, mapping);
        print_imports(image, map, optional_header, out);
        print_exports(image, map, optional_header, out);
    }
}

}  // namespace quillon
