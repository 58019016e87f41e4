#include "cli/run.h"

#include <cstdio>
#include <new>
#include <string>

#include "cli/color.h"
#include "cli/help.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "image/image_buffer.h"
#include "report/report.h"

namespace quillon {
namespace {


}  // namespace

int report_file(const char* path, bool summary, TextSink& out, std::FILE* stream, std::FILE* errors) {
    std::uint64_t file_size = 0;
    try {
        const ImageBuffer image = load_image(path);
        file_size = image.size();
        out.start_file(file_size);
        try {
            print_report(image, out, summary);
        } catch (const RunFailure& failure) {
            // A failure that the file's bytes led to says nothing once those
            // bytes have changed: the change is what to report then.
            if (failure.kind != Failure::WriteFailed) fail_unless_intact(mapped_file_final_state());
            throw;
        }
        // A file that changed under the report can have cost lines without
        // any fault (the tail of its last page reads as zeros): look once more.
        fail_unless_intact(mapped_file_final_state());
        // A report that could not be written (a full disk, a closed
        // descriptor) is not a complete one.
        out.flush();
    } catch (const RunFailure& failure) {
        report_error(stream, errors, failure_message(failure, path, file_size));
        return 1;
    } catch (const std::bad_alloc&) {
        report_error(stream, errors, "error: out of memory\n");
        return 1;
    }
    return 0;
}

int run(int argc, char** argv) {
    const Options options = parse_command_line(argc, argv);
    if (argc < 2 || options.paths.empty() || options.malformed) {
        report_error(stdout, stderr, usage_line(program_name(argc, argv)));
        return 2;
    }

    // Decided before loading, so it is made also for a file that cannot be opened.
    const bool color = decide_color(options.color_mode);

    // Into a file or a pipe the report goes in large writes; a terminal keeps
    // its line-by-line output.
    if (!stdout_is_terminal()) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

    TextSink out(stdout, color);
    return report_file(options.paths.front().c_str(), options.summary, out, stdout, stderr);
}

}  // namespace quillon
