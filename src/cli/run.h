// The run driver: everything the program does, from the argument vector to
// the exit status. The platform's entry point only hands it UTF-8 arguments.
#pragma once

namespace quillon {

// `argv` holds `argc` NUL-terminated UTF-8 (or, on POSIX, raw byte) strings;
// element 0 is the name the program was started under. Yields the exit status.
int run(int argc, char** argv);

}  // namespace quillon
