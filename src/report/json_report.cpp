#include "report/json_report.h"

#include "pe/headers.h"
#include "pe/sections.h"
#include "report/json_blocks.h"

namespace quillon {

void write_json_report(const ImageBuffer& image, JsonSink& out, bool summary, RvaMap::Strategy mapping) {
    const DosHeader dos = decode_dos_header(image);
    write_dos_header(dos, out);
    const HeaderOffsets offsets = header_offsets(dos);
    check_pe_signature(image, offsets);

    const FileHeader file_header = decode_file_header(image, offsets);
    write_file_header(file_header, out);
    const OptionalHeader optional_header = decode_optional_header(image, offsets);
    write_optional_header(optional_header, out);
    const SectionTable sections = locate_section_table(image, offsets, file_header);
    write_section_table(sections, out);

    if (!summary) {
        const RvaMap map(sections.records, sections.count, mapping);
        write_imports(image, map, optional_header, out);
        write_exports(image, map, optional_header, out);
    }
}

}  // namespace quillon
