// An anonymous temporary file, removed when it is closed (or the process
// ends), for reports that wait their turn.
#pragma once

#include <cstdio>

namespace quillon {

// Opened for reading and writing in binary mode; null when none can be made.
// On POSIX it is made in $TMPDIR (in /tmp when that is unset, empty or
// refuses it) and its name removed at once; on Windows in the user's
// temporary folder, deleted by the system when it is closed.
std::FILE* anonymous_temporary_file();

}  // namespace quillon
