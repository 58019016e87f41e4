// Mapping a regular file into memory, where the platform allows it.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"

namespace quillon {

// The open regular file `fd`, `size` bytes long, mapped read-only; nothing
// when it cannot be mapped (the caller then reads it). `path` names it in the
// message should it be truncated while mapped.
std::optional<ImageBuffer> map_file(int fd, std::uint64_t size, const char* path);

}  // namespace quillon
