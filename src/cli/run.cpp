#include "cli/run.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cli/color.h"
#include "cli/file_list.h"
#include "cli/help.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/ordered_run.h"
#include "crypto/trust.h"
#include "image/image_buffer.h"
#include "image/input_file.h"
#include "pe/archive.h"
#include "pe/checks.h"
#include "pe/file_kind.h"
#include "pe/headers.h"
#include "report/archive_report.h"
#include "report/escape.h"
#include "report/object_report.h"
#include "report/oneline.h"
#include "report/report.h"

namespace quillon {
namespace {

// An object or an archive, which -q does not pass over (an image is known by
// its PE signature).
bool is_coff_file(FileKind kind) { return is_object_kind(kind) || kind == FileKind::Archive; }

void stop_file(const RunFailure& failure, const char* path, std::uint64_t file_size, const ReportTarget& target);
int report_members(const ImageBuffer& archive, const char* path, const ReportTarget& target);

// An archive: its own blocks, then each member's report. Yields 1 when a
// member failed, 3 when one failed a required check.
int render_archive(const ImageBuffer& archive, const char* path, const ReportTarget& target) {
    if (target.json != nullptr) {
        target.json->set_file_size(archive.size());
        archive_blocks(archive, target.scope, *target.json);
    } else {
        target.text->start_file(archive.size());
        if (!target.scope.oneline) archive_blocks(archive, target.scope, *target.text);
    }
    return report_members(archive, path, target);
}

// The report proper, through whichever sink the target has; yields the
// required checks that fail.
CheckSet render(const ImageBuffer& image, const char* path, const ReportTarget& target) {
    const ReportScope& scope = target.scope;
    if (scope.oneline) {
        target.text->start_file(image.size());
        return write_oneline(image, path, scope, *target.text);
    }
    if (target.json != nullptr) {
        target.json->set_file_size(image.size());
        return write_json_report(image, *target.json, scope);
    }
    target.text->start_file(image.size());
    return print_report(image, *target.text, scope);
}

ReportScope report_scope(const Options& options, const TrustRoots* trust) {
    ReportScope scope;
    scope.summary = options.summary;
    scope.all = options.all;
    scope.hashes = options.hashes;
    scope.signatures = options.signatures;
    // A requirement needs the verdicts, and shows them.
    scope.checks = options.checks || options.required != 0;
    scope.required = options.required;
    scope.trust = trust;
    scope.oneline = options.oneline;
    scope.demangle = options.demangle;
    scope.select(options.only);
    return scope;
}

void send_message(const std::string& message, const ReportTarget& target) {
    if (target.held_messages != nullptr) {
        target.held_messages->append(message);
    } else {
        report_error(target.stream, target.errors, message);
    }
}

// Names the file whatever the number of files: a gate's log says which
// image broke the build.
std::string requirement_message(const char* path, CheckSet failed) {
    std::string message = "error: '" + inert(path) + "' fails the required checks: ";
    const char* separator = "";
    const std::span<const CheckDefinition> definitions = check_definitions();
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (!((failed >> i) & 1u)) continue;
        message.append(separator).append(definitions[i].name);
        separator = ", ";
    }
    return message + "\n";
}

void stop_file(const RunFailure& failure, const char* path, std::uint64_t file_size, const ReportTarget& target) {
    // The file's object names the file already.
    if (target.json != nullptr) target.json->record_failure(failure, failure_message(failure, path, file_size));
    // A line of its own, which nothing of the file's line came before.
    if (target.scope.oneline) write_oneline_failure(path, failure.kind, *target.text);
    send_message(failure_message(failure, path, file_size, target.several), target);
}

// A member's name as its heading, line and object show it: the long name
// when it was found (cut where it has no end), else the header's Name as
// stored ("/4000"), which no found name can be.
std::string_view shown_member_name(const ArchiveMember& member) {
    switch (member.name_problem) {
        case NameProblem::BadLongNameOffset:
        case NameProblem::NoLongNames:
        case NameProblem::LongNameOutside: return member.raw_name;
        case NameProblem::None:
        case NameProblem::LongNameUnended: break;
    }
    return member.name;
}

// A member's name in messages: its first member_name_message_room bytes,
// then "..." where it is longer, so that no archive of many members with
// long names makes standard error grow faster than the archive.
constexpr std::size_t member_name_message_room = 256;
std::string member_path_in_messages(const char* path, std::string_view name) {
    std::string shown(path);
    shown += '(';
    if (name.size() <= member_name_message_room) {
        shown.append(name);
    } else {
        shown.append(name.substr(0, sequence_boundary(name, member_name_message_room))).append("...");
    }
    return shown + ')';
}

// The heading of a member's report. A "<" of its name is written \x3c, so
// that no name can make the heading look closed early ("x.o) <==").
void member_heading(const char* path, std::string_view name, NameProblem problem, TextSink& out) {
    out.text("==> ").name(path).text("(");
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t angle = std::min(name.find('<', at), name.size());
        out.name(name.substr(at, angle - at));
        if (angle < name.size()) out.text("\\x3c");
        at = angle + 1;
    }
    out.text(") <==").end_line();
    if (problem != NameProblem::None) out.text("(member name: ").text(name_problem_text(problem)).text(")").end_line();
}

// Each ordinary member of an archive, reported as a file of its own, after a
// heading (text) or in an object (JSON) that names the archive and the
// member; with --oneline, a line each, its path "ARCHIVE(MEMBER)". A member
// that fails gets its message, and the next is reported; so does a member
// that fails a required check. Everything, messages included, counts
// against the archive's one budget. Yields 1 when a member failed, else 3
// when one failed a required check, else 0.
int report_members(const ImageBuffer& archive, const char* path, const ReportTarget& whole) {
    // A member's message names it, whatever the number of files.
    ReportTarget target = whole;
    target.several = true;
    int status = 0;
    const auto send_counted = [&](const std::string& message) {
        target.json != nullptr ? target.json->charge(message.size()) : target.text->charge(message.size());
        send_message(message, target);
    };
    for_each_member_file(archive, [&](const ArchiveMember& member, const ImageBuffer& piece) {
        // -q passes over a member that is no COFF file (an ELF object) as it
        // does such a file.
        if (target.skip_not_pe && !has_pe_signature(piece) && !is_coff_file(file_kind(piece))) return;
        const std::string_view member_name = shown_member_name(member);
        const std::string name = std::string(path) + "(" + std::string(member_name) + ")";
        const std::string name_in_messages = member_path_in_messages(path, member_name);
        if (target.json != nullptr) {
            target.json->begin_member_file(path, name_in_messages);
            target.json->key("member_name").name(member_name);
            target.json->key("member_name_problem");
            member.name_problem == NameProblem::None ? target.json->null()
                                                     : target.json->text(name_problem_text(member.name_problem));
            target.json->key("member_offset").uint(member.header_offset);
        } else if (!target.scope.oneline) {
            member_heading(path, member_name, member.name_problem, *target.text);
        }
        CheckSet failed_checks = 0;
        try {
            if (target.scope.oneline) {
                failed_checks = write_oneline(piece, name, target.scope, *target.text);
            } else if (target.json != nullptr) {
                target.json->set_file_size(piece.size());
                failed_checks = write_json_report(piece, *target.json, target.scope);
            } else {
                failed_checks = print_report(piece, *target.text, target.scope);
            }
        } catch (const RunFailure& failure) {
            // What ends the archive's report: the output, its budgets, and
            // the file changing.
            if (failure.kind == Failure::WriteFailed || failure.kind == Failure::ReportTooLarge ||
                failure.kind == Failure::ReadBudget) {
                throw;
            }
            fail_unless_intact(mapped_file_state());
            const std::string message = failure_message(failure, name_in_messages, piece.size(), true);
            if (target.json != nullptr) {
                target.json->charge(message.size());
                target.json->record_member_failure(failure, failure_message(failure, name_in_messages, piece.size()));
                send_message(message, target);
            } else {
                send_counted(message);
                if (target.scope.oneline) write_oneline_failure(name, failure.kind, *target.text);
            }
            status = 1;
            return;
        }
        if (failed_checks != 0) {
            send_counted(requirement_message(name_in_messages.c_str(), failed_checks));
            if (status == 0) status = 3;
        }
    });
    return status;
}

void write_heading(const char* path, ReportOutput& output) {
    // Which file the report below belongs to, as head(1) and tail(1) say it.
    const std::string line = "==> " + inert(path) + " <==\n";
    if (output.write(line.data(), line.size()) != line.size()) fail(Failure::WriteFailed);
}

}  // namespace

int report_file(const char* path, PathOrigin origin, const ReportTarget& target) {
    // Loaded first, so that a file to skip is known before anything is written.
    std::optional<ImageBuffer> image;
    std::optional<RunFailure> load_failure;
    try {
        image.emplace(load_image(path, origin));
    } catch (const RunFailure& failure) {
        load_failure = failure;
    } catch (const std::bad_alloc&) {
        load_failure = RunFailure{Failure::OutOfMemory};
    }
    // Bytes that vanished under the mapping read as zeros: such a file is
    // reported as changed, never passed over as no image.
    if (target.skip_not_pe && !load_failure && !has_pe_signature(*image) && !is_coff_file(file_kind(*image)) &&
        mapped_file_state() == FileState::Intact) {
        return 0;
    }
    if (target.heading != nullptr) write_heading(path, *target.heading);

    if (target.json != nullptr) target.json->begin_file(path);
    std::uint64_t file_size = 0;
    int status = 0;
    CheckSet failed_checks = 0;
    try {
        if (load_failure) throw *load_failure;
        file_size = image->size();
        try {
            if (file_kind(*image) == FileKind::Archive) {
                status = render_archive(*image, path, target);
            } else {
                failed_checks = render(*image, path, target);
            }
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
    // The verdicts stand only for a report that went to its end.
    if (status == 0 && failed_checks != 0) {
        send_message(requirement_message(path, failed_checks), target);
        status = 3;
    }
    return status;
}

namespace {

// The files named, then those of the list, with the folders among them
// walked when asked. Nothing when the list cannot be read.
std::optional<std::vector<RunFile>> files_to_report(const Options& options) {
    std::vector<RunFile> files;
    for (const std::string& path : options.paths) files.push_back({path, PathOrigin::Named});
    if (options.files_from) {
        const bool from_stdin = *options.files_from == "-";
        std::FILE* list = from_stdin ? stdin : open_input(options.files_from->c_str());
        if (list == nullptr) return std::nullopt;
        std::optional<std::vector<std::string>> listed = read_path_list(list, options.null_separated ? '\0' : '\n');
        if (!from_stdin) std::fclose(list);
        if (!listed) return std::nullopt;
        for (std::string& path : *listed) files.push_back({std::move(path), PathOrigin::Found});
    }
    if (options.recursive) files = expand_folders(files, options.follow_links);
    return files;
}

// A line saying which options cannot go together, or nothing.
std::string options_conflict(const Options& options) {
    if (!options.oneline || options.malformed || options.help || options.version) return {};
    // --oneline replaces the report: nothing chooses what the report holds.
    for (const auto& [given, word] :
         {std::pair{options.json, "--json"}, std::pair{options.all, "--all"}, std::pair{options.summary, "--summary"},
          std::pair{options.only != 0, "--only"}, std::pair{options.demangle, "--demangle"}}) {
        if (given) return std::string("error: --oneline cannot be used with ") + word + "\n";
    }
    return {};
}

unsigned default_jobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, most_jobs);
}

}  // namespace

namespace {

int run_unguarded(int argc, char** argv) {
    const Options options = parse_command_line(argc, argv);
    if (!options.malformed && (options.help || options.version)) {
        // Help wins over the version when both are asked for.
        const std::string text = options.help ? help_text(program_name(argc, argv)) : version_text();
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    const std::string conflict = options_conflict(options);
    if (!conflict.empty()) {
        report_error(stdout, stderr, conflict + usage_line(program_name(argc, argv)));
        return 2;
    }
    if (argc < 2 || (options.paths.empty() && !options.files_from) || options.malformed) {
        report_error(stdout, stderr, options.problem + usage_line(program_name(argc, argv)));
        return 2;
    }
    // The chains are checked in the signatures block: without it the roots
    // would be read for nothing, and the run would look checked.
    if (options.trust && !options.signatures) {
        report_error(stdout, stderr, "error: --trust checks the signatures' chains: give --signatures with it\n");
        return 2;
    }
    std::optional<TrustRoots> trust;
    if (options.trust) {
        std::string reason;
        trust = TrustRoots::load(*options.trust, reason);
        if (!trust) {
            report_error(stdout, stderr, "error: --trust '" + inert(*options.trust) + "' " + reason + "\n");
            return 2;
        }
    }
    const TrustRoots* roots = trust ? &*trust : nullptr;
    const std::optional<std::vector<RunFile>> files = files_to_report(options);
    if (!files) {
        report_error(stdout, stderr, "error: cannot read the list of files '" + inert(*options.files_from) + "'\n");
        return 2;
    }

    // Decided before loading, so it is made also for a file that cannot be
    // opened. JSON is never coloured.
    const bool color = !options.json && !options.oneline && decide_color(options.color_mode);

    // Into a file or a pipe the report goes in large writes; a terminal keeps
    // its line-by-line output.
    // (A buffer of its own: given none, the C library keeps its default size.)
    if (!stdout_is_terminal()) {
        static char output_buffer[1 << 16];
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    }

    if (files->size() > 1) {
        OrderedRunSettings settings;
        settings.json = options.json;
        settings.color = color;
        settings.scope = report_scope(options, roots);
        settings.skip_not_pe = options.quiet_errors;
        settings.jobs = options.jobs != 0 ? options.jobs : default_jobs();
        try {
            return report_in_order(*files, settings, stdout, stderr);
        } catch (const RunFailure& failure) {
            // Only the output itself failing ends the run before its last file.
            report_error(stdout, stderr, failure_message(failure, "", 0, false));
            return 1;
        }
    }

    TextSink text(stdout, color);
    JsonSink json(stdout);
    ReportTarget target;
    if (options.json) {
        target.json = &json;
    } else {
        target.text = &text;
    }
    target.scope = report_scope(options, roots);
    target.skip_not_pe = options.quiet_errors;

    int status = 0;
    try {
        for (const RunFile& file : *files) status = report_file(file.path.c_str(), file.origin, target);
    } catch (const RunFailure& failure) {
        report_error(stdout, stderr, failure_message(failure, "", 0, false));
        return 1;
    }
    return status;
}

}  // namespace

int run(int argc, char** argv) {
    try {
        return run_unguarded(argc, argv);
    } catch (const std::bad_alloc&) {
        // Where no file's report could catch it: reading the command line or
        // the list, walking the folders, setting up the jobs.
        report_error(stdout, stderr, "error: out of memory\n");
        return 1;
    }
}

}  // namespace quillon
