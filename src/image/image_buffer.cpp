/*
 * Gives the file's bytes their life outside the header: buffers that own a copy, pieces that
 * borrow from a larger buffer, and the scans for names that end in a NUL. Bounds are checked
 * against the buffer's size, and scans are charged to its meter, whose limit read_budget sets from
 * the file's size. A piece has its own meter, so the caller must hand its count back with
 * return_reads while the whole is still alive.
 */
#include "image/image_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "image/mapped_file.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quillon {

namespace {
void keep_bytes(std::uint8_t*, std::uint64_t) {}
}  // namespace

ImageBuffer ImageBuffer::piece_of(const ImageBuffer& whole, std::uint64_t offset, std::uint64_t size) {
    if (!run_fits(whole.size(), offset, size, 1)) fail(Failure::Offset, offset);
    // The piece only reads: its pointer is the whole's, never freed by it.
    ImageBuffer piece(const_cast<std::uint8_t*>(whole.bytes(offset, 0)), size, keep_bytes);
    const std::uint64_t read = whole.meter().read(), budget = whole.meter().budget();
    // The meter adds before it checks, so read can already exceed budget; the test gives 0 then,
    // where a plain subtraction would wrap to a huge allowance.
    piece.set_read_budget(std::min(read_budget(size), budget > read ? budget - read : 0));
    return piece;
}

void ImageBuffer::release_pages(std::uint64_t offset, std::uint64_t size) const noexcept {
#ifndef _WIN32
    // Bytes that were read (into memory of their own) would be lost; the
    // Windows builds read every file.
    if (!releases_a_mapping(bytes_.get_deleter().release) || offset >= size_ || size == 0) return;
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(bytes_.get());
    // Whole pages only: the bytes around them may still be wanted.
    const std::uint64_t end = std::min(offset + size, size_);
    // The start is rounded up and the end down: with 4096-byte pages and an aligned base, offset
    // 100 and size 10000 release only bytes 4096 to 8191.
    const std::uint64_t first = (base + offset + page - 1) / page * page;
    const std::uint64_t last = (base + end) / page * page;
    if (first < last) madvise(reinterpret_cast<void*>(first), static_cast<std::size_t>(last - first), MADV_DONTNEED);
#else
    (void)offset;
    (void)size;
#endif
}

ImageBuffer ImageBuffer::copy_of(const void* bytes, std::uint64_t size) {
    // malloc may return null for 0 bytes, which would be mistaken for a failed allocation below.
    if (size == 0) return ImageBuffer();
    auto* copy = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, bytes, static_cast<std::size_t>(size));
    return ImageBuffer(copy, size);
}

std::string read_cstring(const ImageBuffer& image, std::uint64_t offset) {
    return std::string(cstring_at(image, offset));
}

std::string_view cstring_at(const ImageBuffer& image, std::uint64_t offset) {
    return image.cstring(offset, UINT64_MAX);
}

std::string_view ImageBuffer::cstring(std::uint64_t offset, std::uint64_t room) const {
    if (offset >= size_) return std::string_view();
    const auto* start = bytes_.get() + offset;
    // Taking the smaller of two lengths never adds room to offset, so a room of UINT64_MAX cannot
    // overflow.
    const auto scanned = static_cast<std::size_t>(std::min(room, size_ - offset));
    const void* nul = std::memchr(start, 0, scanned);
    const auto length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start) : scanned;
    // The NUL that ended the name was read too.
    meter_.add(nul ? length + 1 : length);
    return std::string_view(reinterpret_cast<const char*>(start), length);
}

std::uint64_t read_budget(std::uint64_t file_size) {
    constexpr std::uint64_t base = 64 * 1024 * 1024;
    constexpr std::uint64_t per_byte = 256;
    // Tested by division before multiplying, so a huge size gets the largest budget and not a
    // wrapped, small one. A 1 MiB file gets 64 + 256 = 320 MiB.
    if (file_size > (UINT64_MAX - base) / per_byte) return UINT64_MAX;
    return base + per_byte * file_size;
}

void fail_unless_intact(FileState state) {
    switch (state) {
        case FileState::Intact: return;
        case FileState::Truncated: fail(Failure::Truncated);
        case FileState::ReadFault: fail(Failure::CannotRead);
        case FileState::Changed: fail(Failure::Changed);
    }
}

}  // namespace quillon
