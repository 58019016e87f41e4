#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "image/image_buffer.h"

namespace quillon {
namespace {

constexpr std::size_t initial_capacity = 64 * 1024;

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<std::uint8_t, FreeBytes>;

// A regular file's size is only a hint for the first allocation: the file may
// grow or shrink while it is read, and pipes and devices report none.
std::size_t capacity_hint(std::FILE* file, bool& is_directory) {
    struct stat info {};
    is_directory = false;
    if (fstat(fileno(file), &info) != 0) return initial_capacity;
    if (S_ISDIR(info.st_mode)) {
        is_directory = true;
        return 0;
    }
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) return initial_capacity;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size >= std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
    // One byte more than the file so that end of file shows without a regrow.
    return static_cast<std::size_t>(size) + 1;
}

}  // namespace

ImageBuffer load_image(const char* path) {
    File file(std::fopen(path, "rb"));
    if (!file) fail_cannot_open(path);

    bool is_directory = false;
    std::size_t capacity = capacity_hint(file.get(), is_directory);
    if (is_directory) fail_cannot_open(path);

    Bytes bytes(static_cast<std::uint8_t*>(std::malloc(capacity)));
    if (!bytes) fail_too_large(path);
    std::size_t used = 0;

    for (;;) {
        if (used == capacity) {
            if (capacity > std::numeric_limits<std::size_t>::max() / 2) fail_too_large(path);
            const std::size_t grown = capacity * 2;
            auto* moved = static_cast<std::uint8_t*>(std::realloc(bytes.get(), grown));
            if (moved == nullptr) fail_too_large(path);
            bytes.release();
            bytes.reset(moved);
            capacity = grown;
        }
        const std::size_t wanted = capacity - used;
        const std::size_t got = std::fread(bytes.get() + used, 1, wanted, file.get());
        used += got;
        if (got == wanted) continue;
        if (std::ferror(file.get())) {
            // Some platforms open a directory and only fail the first read.
            if (used == 0 && errno == EISDIR) fail_cannot_open(path);
            fail_cannot_read(path);
        }
        break;  // end of file
    }

    if (used == 0) return ImageBuffer();
    return ImageBuffer(bytes.release(), used);
}

}  // namespace quillon
