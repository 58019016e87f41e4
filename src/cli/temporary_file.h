// An anonymous temporary file, removed when it is closed (or the process
// ends), for reports that wait their turn.
#pragma once

#include <cstdio>

namespace quillon {

// Opened for reading and writing in binary mode; null when none can be made.
std::FILE* anonymous_temporary_file();

}  // namespace quillon
