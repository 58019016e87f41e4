// The file's bytes, held for the whole run and read-only once loaded. Every
// record the report reads is taken through view(), the one bounds check.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "image/failure.h"

namespace quillon {

// True when `count` records of `record_size` bytes starting at `offset` lie
// wholly inside `size` bytes. Neither multiplies nor adds, so no argument can
// overflow it: it accepts exactly offset + count * record_size <= size.
constexpr bool run_fits(std::uint64_t size, std::uint64_t offset, std::uint64_t count, std::uint64_t record_size) {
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

// The most work the report may do on one file of `file_size` bytes: 64 MiB
// plus 256 units per byte of the file, four times the report's budget. A
// unit is a byte read by the decoders, or a share of a demangling (which
// reads nothing of the file: see demangle()). An honest image reads each of
// its bytes a few times (the --hashes and --signatures digests included);
// only a walk that revisits the file out of proportion (many entries that
// lead to one long record, or to one deeply nested C++ name) comes near it.
std::uint64_t read_budget(std::uint64_t file_size);

// A byte of the file, for views of runs of bytes.
struct ImageByte {
    static constexpr std::uint64_t size = 1;
};

// The work done on one file: every view and every scan for a NUL adds its
// bytes, and every demangling its charge, from any thread. Past the budget,
// the work that would pass it fails with ReadBudget, so no input can make
// the report's work grow faster than the file.
class ReadMeter {
public:
    explicit ReadMeter(std::uint64_t budget = read_budget(0)) : budget_(budget) {}
    ReadMeter(const ReadMeter& other) : read_(other.read()), budget_(other.budget_) {}
    ReadMeter& operator=(const ReadMeter& other) {
        read_.store(other.read(), std::memory_order_relaxed);
        budget_ = other.budget_;
        return *this;
    }
    void add(std::uint64_t bytes) const {
        const std::uint64_t before = read_.fetch_add(bytes, std::memory_order_relaxed);
        if (bytes > budget_ || before > budget_ - bytes) fail(Failure::ReadBudget, budget_);
    }
    std::uint64_t read() const { return read_.load(std::memory_order_relaxed); }
    std::uint64_t budget() const { return budget_; }
    void set_budget(std::uint64_t budget) { budget_ = budget; }

private:
    mutable std::atomic<std::uint64_t> read_{0};
    std::uint64_t budget_;
};

class ImageBuffer {
public:
    ImageBuffer() = default;
    // Takes ownership of `bytes`, which must come from std::malloc (or be null
    // when `size` is 0), or be released by `release`.
    ImageBuffer(std::uint8_t* bytes, std::uint64_t size, ReleaseBytes release = free_bytes)
        : bytes_(bytes, BytesReleaser{release, size}), size_(size), meter_(read_budget(size)) {}
    static ImageBuffer copy_of(const void* bytes, std::uint64_t size);
    // The bytes [offset, offset + size) of `whole`, which must hold them and
    // outlive the piece, as a file of their own (an archive's member). Read
    // through a meter of its own whose budget is the smaller of a file's of
    // that size and what `whole`'s meter has left; give its reads back with
    // return_reads.
    static ImageBuffer piece_of(const ImageBuffer& whole, std::uint64_t offset, std::uint64_t size);
    // Counts what `piece` read against this buffer's meter: past its budget,
    // the ReadBudget failure.
    void return_reads(const ImageBuffer& piece) const { meter_.add(piece.meter().read()); }

    std::uint64_t size() const { return size_; }
    // The bytes themselves, for what reads the file outside the decoders
    // (the report's own checks of the file, tests): not counted.
    const std::uint8_t* data() const { return bytes_.get(); }

    // Address of `count` consecutive records of type Record at `offset`; the
    // offset error naming `offset` when they do not all fit. With a count
    // of 0 the pointer may lie just past the last byte; nothing may be read
    // through it then. The records' bytes count against the read budget.
    template <typename Record>
    const std::uint8_t* view(std::uint64_t offset, std::uint64_t count = 1) const {
        if (!run_fits(size_, offset, count, Record::size)) fail(Failure::Offset, offset);
        // No overflow: the run fits in the file.
        meter_.add(count * Record::size);
        return bytes_.get() + offset;
    }

    // A run of `count` bytes at `offset`, checked and counted as view() does.
    const std::uint8_t* bytes(std::uint64_t offset, std::uint64_t count) const {
        return view<ImageByte>(offset, count);
    }

    // The bytes from `offset` up to the first NUL, at most `room` of them and
    // never past the end of the file; empty when `offset` is at or past the
    // end. Only the bytes scanned are counted, so a name cut to its record's
    // room costs that room, however far the file runs on without a NUL.
    std::string_view cstring(std::uint64_t offset, std::uint64_t room) const;

    // The work done so far (bytes read, demanglings), and the most allowed.
    const ReadMeter& meter() const { return meter_; }
    // Tests and the fuzz target set a budget of their own.
    void set_read_budget(std::uint64_t budget) { meter_.set_budget(budget); }

    // When the bytes are a mapped file, hands the whole pages inside
    // [offset, offset + size) back to the system, which reads them from the
    // file again if they are touched later: a file read from end to end then
    // holds no more memory than a piece of it. Nothing for bytes that were
    // read into memory (released by std::free), which would be lost.
    void release_pages(std::uint64_t offset, std::uint64_t size) const noexcept;

private:
    std::unique_ptr<std::uint8_t, BytesReleaser> bytes_;
    std::uint64_t size_ = 0;
    ReadMeter meter_;
};

// The bytes from `offset` up to the first NUL or the end of the file; empty
// when `offset` is at or past the end. Fails only past the read budget. For
// names printed whole, whose scan costs what their line shows; a name cut
// shorter than that is read with ImageBuffer::cstring and its room.
std::string read_cstring(const ImageBuffer& image, std::uint64_t offset);

// The same bytes, in place: valid as long as the image.
std::string_view cstring_at(const ImageBuffer& image, std::uint64_t offset);

// Where a path came from, which decides what may be read at it.
enum class PathOrigin {
    Named,  // on the command line: whatever it is (a pipe, a device) is read
    Found,  // in a list or a folder: only a regular file is read; anything
            // else at the path when it is opened (a pipe put there since)
            // is refused, never waited on
};

// The file at `path`, whole. A regular file is mapped into memory, so that
// nothing is read until the report touches it and a file of any size costs
// no more than what is reported; anything else (a pipe, a device) is read
// until end of file, up to stream_bound(). Fails with CannotOpen when the path
// cannot be opened, names a directory, or (when found) names no regular
// file, CannotRead when a read fails, and TooLarge when the bytes do not fit
// in memory or pass the bound.
ImageBuffer load_image(const char* path, PathOrigin origin = PathOrigin::Named);

// The most a stream is read before it is refused as too large: half the
// physical memory, and never more than 4 GiB, so that an endless stream
// (/dev/zero) ends with a message and not at the hands of the out-of-memory
// killer.
std::uint64_t stream_bound();

// A mapped file can change under the report. What has been seen of it:
enum class FileState {
    Intact,
    Truncated,  // shorter than at load
    ReadFault,  // a page inside the file could not be read
    Changed,    // rewritten, grown, or another file now at its path
};

// What reads of the mapping have met so far: a page past the file's new end
// or a page that could not be read. (Such a page then reads as zeros, and so
// do bytes past a new end inside its last page, without any signal.) Cheap;
// asked before every report line. About the latest mapping made by the
// calling thread, so that each thread of a parallel run watches its own file;
// Intact when it has none.
FileState mapped_file_state();

// The same, and besides, the file's size, modification and change times and
// the identity of the file at its path compared with those at load: asked
// once a report has ended, to catch what reads cannot see.
FileState mapped_file_final_state();

// Throws the failure that `state` stands for; nothing when it is Intact.
void fail_unless_intact(FileState state);

// Before a line is printed: throws when mapped_file_state() is not Intact.
inline void check_image_intact() { fail_unless_intact(mapped_file_state()); }

}  // namespace quillon
