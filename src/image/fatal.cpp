#include "image/fatal.h"

#include "image/image_buffer.h"

#include <cinttypes>
#include <cstdio>

namespace quillon {

void fail_offset(std::uint64_t offset) {
    // An offset computed from bytes that vanished under a mapping says nothing.
    end_run_if_truncated();
    // Offsets are 64-bit even where size_t is not, so the width is explicit.
    std::fprintf(stderr, "error: offset 0x%" PRIx64 " exceeds file size\n", offset);
    end_run(1);
}

void fail_cannot_open(const char* path) {
    std::fprintf(stderr, "error: cannot open '%s'\n", path);
    end_run(1);
}

void fail_cannot_read(const char* path) {
    std::fprintf(stderr, "error: cannot read '%s'\n", path);
    end_run(1);
}

void fail_too_large(const char* path) {
    std::fprintf(stderr, "error: '%s' is too large to load into memory\n", path);
    end_run(1);
}

}  // namespace quillon
