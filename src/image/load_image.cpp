#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "image/image_buffer.h"
#include "image/input_file.h"
#include "image/mapped_file.h"

namespace quillon {
namespace {

constexpr std::size_t initial_capacity = 64 * 1024;

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

using Bytes = std::unique_ptr<std::uint8_t, BytesReleaser>;  // std::free

// A regular file's size is only a hint for the first allocation when it is
// read: it may grow or shrink meanwhile, and pipes and devices report none.
std::size_t capacity_hint(std::uint64_t size) {
    if (size == 0) return initial_capacity;
    if (size >= std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
    // One byte more than the file so that end of file shows without a regrow.
    return static_cast<std::size_t>(size) + 1;
}

}  // namespace

ImageBuffer load_image(const char* path) {
    File file(open_input(path));
    if (!file) fail_cannot_open(path);

    const std::optional<InputFacts> facts = input_facts(file.get());
    if (facts && facts->directory) fail_cannot_open(path);
    const bool regular = facts && facts->regular && facts->size > 0;
    const std::uint64_t measured = regular ? facts->size : 0;
    if (regular) {
        if (std::optional<ImageBuffer> mapped = map_file(fileno(file.get()), measured, path)) {
            return std::move(*mapped);
        }
    }
    std::size_t capacity = capacity_hint(measured);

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
