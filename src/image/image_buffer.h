// The file's bytes, held for the whole run and read-only once loaded. Every
// record the report reads is taken through view(), the one bounds check.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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

class ImageBuffer {
public:
    ImageBuffer() = default;
    // Takes ownership of `bytes`, which must come from std::malloc (or be null
    // when `size` is 0).
    ImageBuffer(std::uint8_t* bytes, std::uint64_t size) : bytes_(bytes), size_(size) {}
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
    struct FreeBytes {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, FreeBytes> bytes_;
    std::uint64_t size_ = 0;
};

// The bytes from `offset` up to the first NUL or the end of the file; empty
// when `offset` is at or past the end. Never fails.
std::string read_cstring(const ImageBuffer& image, std::uint64_t offset);

// Reads the whole file at `path` until end of file, so pipes and character
// devices load like regular files. Ends the run with the cannot-open message
// when the path cannot be opened or names a directory, and with one line on
// standard error when the read fails or the file does not fit in memory.
ImageBuffer load_image(const char* path);

}  // namespace quillon
