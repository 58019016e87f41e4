// Mapping a regular file into memory, where the platform allows it.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"
#include "image/input_file.h"

namespace quillon {

// The open regular file `fd`, as `facts` saw it when it was opened, mapped
// read-only. The mapping then owns `fd`, kept open to watch the file, and
// closes it when it is unmapped. Nothing when it cannot be mapped: the caller
// keeps `fd` and reads it instead. `path` is what the file was opened as:
// the final check compares what it names then with now.
// Any number of threads may each hold mappings; the bus-error handler finds
// the one a fault lies in. mapped_file_state() answers for the latest
// mapping made by the calling thread.
std::optional<ImageBuffer> map_file(int fd, const InputFacts& facts, const char* path);

// While one lives, the bus-error handler stays installed between mappings
// too, so that a run over many files installs it once, not once per file.
// (It passes on any fault outside the live mappings, so holding it longer
// changes nothing else.)
class BusErrorWatch {
public:
    BusErrorWatch();
    ~BusErrorWatch();
    BusErrorWatch(const BusErrorWatch&) = delete;
    BusErrorWatch& operator=(const BusErrorWatch&) = delete;
};

// Whether `release` unmaps: only a mapping's pages can be handed back to the
// system and read again from the file.
bool releases_a_mapping(ReleaseBytes release);

// Whether a fault at `page_offset` into a mapping of a file that is now
// `size_now` bytes long lies past the file's end (a truncation) or inside it
// (a read that failed).
constexpr FileState classify_fault(std::uint64_t page_offset, std::uint64_t size_now) {
    return page_offset >= size_now ? FileState::Truncated : FileState::ReadFault;
}

}  // namespace quillon
