/*
 * Builds the error text that ends a file's report. failure_message takes the base line for the
 * kind of failure, puts the path into it where the caller asks and the line lacks it, and for a
 * file that could not be opened adds a second, indented line with the reason and perhaps a hint.
 * Paths pass through inert() before they join the text.
 */
#include "report/failure_message.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "report/escape.h"

namespace quillon {
namespace {

// Every message that quotes a path is built here, so the escaping cannot be left out of one of
// them.
std::string about_file(const char* before, std::string_view path, const char* after) {
    return std::string(before) + inert(path) + after;
}

// The meaning of failure.value depends on the kind: the offset for Offset, the limit that was
// passed for ReportTooLarge and ReadBudget. Each text begins with "error: " and ends in a newline,
// and failure_message relies on both.
std::string failure_text(const RunFailure& failure, std::string_view path, std::uint64_t file_size) {
    char text[160];
    switch (failure.kind) {
        case Failure::CannotOpen: return about_file("error: cannot open '", path, "'\n");
        case Failure::CannotRead: return about_file("error: cannot read '", path, "'\n");
        case Failure::TooLarge: return about_file("error: '", path, "' is too large to load into memory\n");
        case Failure::Truncated: return about_file("error: '", path, "' was truncated while it was read\n");
        case Failure::Changed: return about_file("error: '", path, "' was changed while it was read\n");
        case Failure::Offset:
            std::snprintf(text, sizeof text, "error: offset 0x%" PRIx64 " exceeds file size\n", failure.value);
            return text;
        case Failure::BadDosMagic: return "error: not a PE file (bad DOS magic)\n";
        case Failure::MissingPeSignature: return "error: missing PE signature\n";
        case Failure::ReportTooLarge:
            std::snprintf(text, sizeof text,
                          "error: report too large (over %llu bytes for a %llu-byte file); stopped\n",
                          static_cast<unsigned long long>(failure.value), static_cast<unsigned long long>(file_size));
            return text;
        case Failure::WriteFailed: return "error: cannot write the report to standard output\n";
        case Failure::OutOfMemory: return "error: out of memory\n";
        case Failure::ReadBudget:
            std::snprintf(text, sizeof text,
                          "error: too much reading (over %llu bytes read of a %llu-byte file); stopped\n",
                          static_cast<unsigned long long>(failure.value), static_cast<unsigned long long>(file_size));
            return text;
    }
    // Reached only by a kind that no case above lists.
    return "error: unknown failure\n";
}

// The hint after the reason, where one applies.
std::string open_hint(const RunFailure& failure, std::string_view path) {
    // Valid only for a CannotOpen failure, as other kinds keep offsets or limits in the value.
    const OpenProblem problem = open_problem_of(failure.value);
    if (problem == OpenProblem::Folder) return ": -r reports the files under it";
    // A mistyped option ("--jsno") reaches here as a file name.
    if (problem == OpenProblem::Missing && !path.empty() && path.front() == '-') {
        return ", and it is no option: --help lists them";
    }
    return {};
}

}  // namespace

std::string open_reason(std::uint64_t value) {
    switch (open_problem_of(value)) {
        case OpenProblem::Missing: return "no such file or folder";
        case OpenProblem::Denied: return "permission denied";
        case OpenProblem::Folder: return "it is a folder";
        case OpenProblem::NotRegular: return "not a regular file";
        case OpenProblem::Other: break;
    }
    // Only Other comes this far; the cases above have wording of their own, the same on every
    // platform.
    std::string reason = std::strerror(open_error_number_of(value));
    // The system's text, as a clause of this tool's line.
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
        (reason.size() < 2 || reason[1] < 'A' || reason[1] > 'Z')) {
        // "Permission denied" would become "permission denied", while a text that starts with two
        // capitals, such as an acronym, keeps them.
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return reason;
}

std::string failure_message(const RunFailure& failure, std::string_view path, std::uint64_t file_size, bool name_file) {
    std::string message = failure_text(failure, path, file_size);
    const bool names_path = failure.kind == Failure::CannotOpen || failure.kind == Failure::CannotRead ||
                            failure.kind == Failure::TooLarge || failure.kind == Failure::Truncated ||
                            failure.kind == Failure::Changed;
    // WriteFailed is left out because it concerns standard output and not the file being reported.
    if (name_file && !names_path && failure.kind != Failure::WriteFailed) {
        // "error: " is 7 characters long, so "error: missing PE signature" becomes "error:
        // 'a.exe': missing PE signature".
        message.insert(7, about_file("'", path, "': "));  // after "error: "
    }
    // The system's reason, on a line of its own.
    if (failure.kind == Failure::CannotOpen)
        message += "  " + open_reason(failure.value) + open_hint(failure, path) + "\n";
    return message;
}

}  // namespace quillon
