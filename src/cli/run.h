// The run driver: everything the program does, from the argument vector to
// the exit status. The platform's entry point only hands it UTF-8 arguments.
#pragma once

#include <cstdio>
#include <string>

#include "image/image_buffer.h"
#include "report/report_scope.h"

#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

// `argv` holds `argc` NUL-terminated UTF-8 (or, on POSIX, raw byte) strings;
// element 0 is the name the program was started under. Yields the exit status.
int run(int argc, char** argv);

// Where one file's report goes: the text or the JSON sink, the stream under
// it, and standard error. `several` when the run has more than one file, so
// messages that would not otherwise name the file do.
struct ReportTarget {
    TextSink* text = nullptr;  // exactly one of text and json
    JsonSink* json = nullptr;
    std::FILE* stream = stdout;
    std::FILE* errors = stderr;
    bool several = false;
    // What the report holds beyond the headers (JSON always holds the
    // tables in full, whatever `scope.all` says).
    ReportScope scope;
    // Files that are no COFF file (no PE image: no "MZ" or no "PE\0\0"; no
    // object or archive) yield nothing at all: no heading, no report, no
    // message, and status 0.
    bool skip_not_pe = false;
    // Where the line "==> PATH <==" goes before the report, if anywhere.
    ReportOutput* heading = nullptr;
    // When set, messages are kept here for the caller to print after the
    // report, instead of going to `errors` at once.
    std::string* held_messages = nullptr;
};

// The report of the file at `path`, which came from `origin`; yields its
// exit status. A failure's message goes to `errors` after `stream` is flushed
// (and, in JSON, into the file's object too). Throws RunFailure(WriteFailed)
// when the output itself fails, which ends the whole run.
int report_file(const char* path, PathOrigin origin, const ReportTarget& target);

}  // namespace quillon
