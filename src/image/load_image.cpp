#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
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

std::uint64_t stream_bound() {
    constexpr std::uint64_t most = std::uint64_t{4} << 30;
    const std::uint64_t half_of_memory = physical_memory() / 2;
    return half_of_memory != 0 && half_of_memory < most ? half_of_memory : most;
}

ImageBuffer load_image(const char* path) {
    File file(open_input(path));
    if (!file) fail(Failure::CannotOpen);

    const std::optional<InputFacts> facts = input_facts(file.get());
    if (facts && facts->directory) fail(Failure::CannotOpen);
    const bool regular = facts && facts->regular && facts->size > 0;
    const std::uint64_t measured = regular ? facts->size : 0;
    if (regular) {
        if (std::optional<ImageBuffer> mapped = map_file(fileno(file.get()), measured, path)) {
            return std::move(*mapped);
        }
    }
    std::size_t capacity = capacity_hint(measured);
    // A regular file that is read (where it cannot be mapped) has a size of
    // its own; only a stream can go on for ever.
    const std::uint64_t bound = regular ? std::numeric_limits<std::uint64_t>::max() - 1 : stream_bound();

    Bytes bytes(static_cast<std::uint8_t*>(std::malloc(capacity)));
    if (!bytes) fail(Failure::TooLarge);
    std::size_t used = 0;

    for (;;) {
        if (used == capacity) {
            // Room for one byte past the bound shows whether the stream ends at it.
            if (capacity > std::numeric_limits<std::size_t>::max() / 2 || capacity > bound) {
                fail(Failure::TooLarge);
            }
            const std::size_t grown =
                static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{capacity} * 2, bound + 1));
            auto* moved = static_cast<std::uint8_t*>(std::realloc(bytes.get(), grown));
            if (moved == nullptr) fail(Failure::TooLarge);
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
            if (used == 0 && errno == EISDIR) fail(Failure::CannotOpen);
            fail(Failure::CannotRead);
        }
        break;  // end of file
    }

    if (used == 0) return ImageBuffer();
    return ImageBuffer(bytes.release(), used);
}

}  // namespace quillon
