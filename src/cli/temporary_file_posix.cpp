#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cli/temporary_file.h"

namespace quillon {
namespace {

std::FILE* unlinked_file_in(const std::string& folder) {
    std::string pattern = folder + "/quillon-XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Nameless from the start: nothing is left behind, however the run ends.
    unlink(pattern.c_str());
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace

// In $TMPDIR, as the user asked (the C library's tmpfile() only knows
// /tmp), or /tmp when it is unset, empty, or cannot take a file.
std::FILE* anonymous_temporary_file() {
    const char* chosen = std::getenv("TMPDIR");
    if (chosen != nullptr && *chosen != '\0') {
        if (std::FILE* file = unlinked_file_in(chosen)) return file;
    }
    return unlinked_file_in("/tmp");
}

}  // namespace quillon
