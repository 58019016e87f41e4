#include "cli/run.h"

#include <cstdio>

#include "cli/color.h"
#include "cli/options.h"
#include "image/image_buffer.h"
#include "report/report.h"

namespace {

constexpr const char* usage_format =
    "usage: %s [--summary|-s] [--color auto|always|never] <file.exe|file.dll>\n";

}  // namespace

namespace quillon {

int run(int argc, char** argv) {
    const Options options = parse_command_line(argc, argv);
    if (argc < 2 || !options.path || options.malformed) {
        std::fprintf(stderr, usage_format, program_name(argc, argv));
        return 2;
    }

    // Decided before loading, so it is made also for a file that cannot be opened.
    decide_color(options.color_mode);

    // Into a file or a pipe the report goes in large writes; a terminal keeps
    // its line-by-line output.
    if (!stdout_is_terminal()) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

    const ImageBuffer image = load_image(options.path->c_str());
    const int status = print_report(image, options.summary);
    // A file that shrank under the report can have cost lines without any
    // fault (the tail of its last page reads as zeros): look once more.
    if (image_truncated() || image_shrank_since_load()) fail_truncated();
    if (status != 0) return status;

    // A report that could not be written (a full disk, a closed descriptor)
    // is not a complete one.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("error: cannot write the report to standard output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace quillon
