// Mapping a regular file into memory, where the platform allows it.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"

namespace quillon {

// The open regular file `fd`, `size` bytes long, mapped read-only; nothing
// when it cannot be mapped (the caller then reads it). `path` is what the
// file was opened as: the final check compares what it names then with now.
// Any number of threads may each hold mappings; the bus-error handler finds
// the one a fault lies in. mapped_file_state() answers for the latest
// mapping made by the calling thread.
std::optional<ImageBuffer> map_file(int fd, std::uint64_t size, const char* path);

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
