// The run driver: everything the program does, from the argument vector to
// the exit status. The platform's entry point only hands it UTF-8 arguments.
#pragma once

#include <cstdio>

#include "report/text_sink.h"

namespace quillon {

// `argv` holds `argc` NUL-terminated UTF-8 (or, on POSIX, raw byte) strings;
// element 0 is the name the program was started under. Yields the exit status.
int run(int argc, char** argv);

// The report of the file at `path` through `out`, which writes to `stream`;
// the message of a failure goes to `errors`, after `stream` is flushed.
// Yields the file's exit status.
int report_file(const char* path, bool summary, TextSink& out, std::FILE* stream, std::FILE* errors);

}  // namespace quillon
