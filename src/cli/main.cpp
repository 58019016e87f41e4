// quillon: prints the headers, sections, imports and exports of a PE image.
#include <cstdio>

#include "cli/color.h"
#include "cli/options.h"
#include "image/image_buffer.h"
#include "image/pe_format.h"
#include "report/stages.h"

namespace {

constexpr const char* usage_format =
    "usage: %s [--summary|-s] [--color auto|always|never] <file.exe|file.dll>\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace quillon;

    const Options options = parse_command_line(argc, argv);
    if (argc < 2 || !options.path || options.malformed) {
        std::fprintf(stderr, usage_format, program_name(argc, argv));
        return 2;
    }

    // Decided before loading, so it is made also for a file that cannot be opened.
    decide_color(options.color_mode);

    const ImageBuffer image = load_image(options.path->c_str());

    const std::optional<std::uint32_t> e_lfanew = print_dos_header(image);
    if (!e_lfanew) return 1;

    const FileHeader file_header = decode_file_header(image.view<pe::IMAGE_FILE_HEADER>(
        std::uint64_t{*e_lfanew} + pe::file_header_offset));
    print_file_header(file_header);

    const OptionalHeaderInfo optional_header = print_optional_header(image, *e_lfanew);
    const SectionTable table = print_section_table(image, *e_lfanew, file_header);

    // A summary never reads the directories, so no fault in them can fail it.
    if (!options.summary) {
        print_imports(image, table.sections, table.count, optional_header.import_rva,
                      optional_header.is_pe32_plus);
        print_exports(image, table.sections, table.count, optional_header.export_rva);
    }
    // A report that could not be written (a full disk, a closed descriptor)
    // is not a complete one.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("error: cannot write the report to standard output\n", stderr);
        return 1;
    }
    return 0;
}
