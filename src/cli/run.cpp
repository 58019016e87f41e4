#include "cli/run.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "cli/color.h"
#include "cli/help.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "image/image_buffer.h"
#include "report/json_report.h"
#include "report/report.h"

namespace quillon {
namespace {

// The report proper, through whichever sink the target has.
void render(const ImageBuffer& image, bool summary, const ReportTarget& target) {
    // JSON always holds the tables in full.
    if (target.json != nullptr) {
        target.json->set_file_size(image.size());
        write_json_report(image, *target.json, summary, RvaMap::Strategy::Automatic, target.hashes,
                          target.signatures);
    } else {
        target.text->start_file(image.size());
        print_report(image, *target.text, ReportScope{summary, target.all, target.hashes, target.signatures});
    }
}

void stop_file(const RunFailure& failure, const char* path, std::uint64_t file_size, const ReportTarget& target) {
    // The file's object names the file already.
    if (target.json != nullptr) target.json->record_failure(failure, failure_message(failure, path, file_size));
    report_error(target.stream, target.errors, failure_message(failure, path, file_size, target.several));
}

}  // namespace

int report_file(const char* path, bool summary, const ReportTarget& target) {
    if (target.json != nullptr) target.json->begin_file(path);
    std::uint64_t file_size = 0;
    int status = 0;
    try {
        const ImageBuffer image = load_image(path);
        file_size = image.size();
        try {
            render(image, summary, target);
        } catch (const RunFailure& failure) {
            // A failure that the file's bytes led to says nothing once those
            // bytes have changed: the change is what to report then.
            if (failure.kind != Failure::WriteFailed) fail_unless_intact(mapped_file_final_state());
            throw;
        }
        // A file that changed under the report can have cost lines without
        // any fault (the tail of its last page reads as zeros): look once more.
        fail_unless_intact(mapped_file_final_state());
    } catch (const RunFailure& failure) {
        if (failure.kind == Failure::WriteFailed) throw;
        stop_file(failure, path, file_size, target);
        status = 1;
    } catch (const std::bad_alloc&) {
        stop_file(RunFailure{Failure::OutOfMemory}, path, file_size, target);
        status = 1;
    }
    // A report that could not be written (a full disk, a closed reader) is
    // not a complete one.
    if (target.json != nullptr) {
        target.json->end_file();
    } else {
        target.text->flush();
    }
    return status;
}

int run(int argc, char** argv) {
    const Options options = parse_command_line(argc, argv);
    if (!options.malformed && (options.help || options.version)) {
        // Help wins over the version when both are asked for.
        const std::string text = options.help ? help_text(program_name(argc, argv)) : version_text();
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (argc < 2 || options.paths.empty() || options.malformed) {
        report_error(stdout, stderr, usage_line(program_name(argc, argv)));
        return 2;
    }

    // Decided before loading, so it is made also for a file that cannot be
    // opened. JSON is never coloured.
    const bool color = !options.json && decide_color(options.color_mode);

    // Into a file or a pipe the report goes in large writes; a terminal keeps
    // its line-by-line output.
    if (!stdout_is_terminal()) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

    TextSink text(stdout, color);
    JsonSink json(stdout);
    ReportTarget target;
    if (options.json) {
        target.json = &json;
    } else {
        target.text = &text;
    }
    target.several = options.paths.size() > 1;
    target.all = options.all;
    target.hashes = options.hashes;
    target.signatures = options.signatures;

    int status = 0;
    try {
        for (std::size_t i = 0; i < options.paths.size(); ++i) {
            const std::string& path = options.paths[i];
            if (target.several && !options.json) {
                // Which file the report below belongs to, as head(1) and tail(1) say it.
                text.start_file(0);
                if (i > 0) text.end_line();
                text.text("==> ").name(path).text(" <==").end_line();
            }
            status = std::max(status, report_file(path.c_str(), options.summary, target));
        }
    } catch (const RunFailure& failure) {
        // Only the output itself failing ends the run before its last file.
        report_error(stdout, stderr, failure_message(failure, "", 0, false));
        return 1;
    }
    return status;
}

}  // namespace quillon
