// Windows reads the file instead: a mapped view that shrinks raises an
// exception that only structured exception handling could catch.
#include <cstdio>

#include "image/mapped_file.h"

namespace quillon {

std::optional<ImageBuffer> map_file(int, std::uint64_t, const char*) { return std::nullopt; }

bool image_truncated() { return false; }

bool image_shrank_since_load() { return false; }

void fail_truncated() {
    std::fputs("error: the file was truncated while it was read\n", stderr);
    end_run(1);
}

}  // namespace quillon
