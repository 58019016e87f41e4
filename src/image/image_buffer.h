// The file's bytes, held for the whole run and read-only once loaded. Every
// record the report reads is taken through view(), the one bounds check.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "image/fatal.h"

namespace quillon {

// True when `count` records of `record_size` bytes starting at `offset` lie
// wholly inside `size` bytes. Neither multiplies nor adds, so no argument can
// overflow it: it accepts exactly offset + count * record_size <= size.
constexpr bool run_fits(std::uint64_t size, std::uint64_t offset, std::uint64_t count,
                        std::uint64_t record_size) {
    if (offset > size) return false;
    return count <= (size - offset) / record_size;
}

// How an image's bytes are given back: std::free for a buffer that was read,
// an unmapping for a file mapped into memory.
using ReleaseBytes = void (*)(std::uint8_t* bytes, std::uint64_t size);
inline void free_bytes(std::uint8_t* bytes, std::uint64_t) { std::free(bytes); }

struct BytesReleaser {
    ReleaseBytes release = free_bytes;
    std::uint64_t size = 0;
    void operator()(std::uint8_t* bytes) const { release(bytes, size); }
};

class ImageBuffer {
public:
    ImageBuffer() = default;
    // Takes ownership of `bytes`, which must come from std::malloc (or be null
    // when `size` is 0), or be released by `release`.
    ImageBuffer(std::uint8_t* bytes, std::uint64_t size, ReleaseBytes release = free_bytes)
        : bytes_(bytes, BytesReleaser{release, size}), size_(size) {}
    static ImageBuffer copy_of(const void* bytes, std::uint64_t size);

    std::uint64_t size() const { return size_; }
    const std::uint8_t* data() const { return bytes_.get(); }

    // Address of `count` consecutive records of type Record at `offset`, or
    // the offset error naming `offset` when they do not all fit. With a count
    // of 0 the pointer may lie just past the last byte; nothing may be read
    // through it then.
    template <typename Record>
    const std::uint8_t* view(std::uint64_t offset, std::uint64_t count = 1) const {
        if (!run_fits(size_, offset, count, Record::size)) fail_offset(offset);
        return bytes_.get() + offset;
    }

private:
    std::unique_ptr<std::uint8_t, BytesReleaser> bytes_;
    std::uint64_t size_ = 0;
};

// The bytes from `offset` up to the first NUL or the end of the file; empty
// when `offset` is at or past the end. Never fails.
std::string read_cstring(const ImageBuffer& image, std::uint64_t offset);

// The same bytes, in place: valid as long as the image.
std::string_view cstring_at(const ImageBuffer& image, std::uint64_t offset);

// The file at `path`, whole. A regular file is mapped into memory, so that
// nothing is read until the report touches it and a file of any size costs
// no more than what is reported; anything else (a pipe, a device) is read
// until end of file. Ends the run with the cannot-open message when the path
// cannot be opened or names a directory, and with one line on standard error
// when the read fails or the file does not fit in memory.
ImageBuffer load_image(const char* path);

// A mapped file can shrink while the report reads it. Reads from pages past
// its new end then see zeros instead of crashing, and this turns true; the
// report checks it before every line it prints. (Bytes past the new end but
// in its last page read as zeros without any signal.)
bool image_truncated();

// Whether the mapped file is now shorter than when it was loaded: asked once,
// at the end of the report, to catch what image_truncated() cannot see.
bool image_shrank_since_load();

// "error: '...' was truncated while it was read", status 1.
[[noreturn]] void fail_truncated();

// Ends the run with that message once image_truncated() has turned true.
inline void end_run_if_truncated() {
    if (image_truncated()) fail_truncated();
}

}  // namespace quillon
