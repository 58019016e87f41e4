// Reading an input whole into memory, under a budget that every input held
// in memory at the same time shares.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/image_buffer.h"
#include "image/memory_budget.h"

namespace quillon {

// The bytes of `file` from where it stands to its end. `size_hint` (a
// regular file's size; 0 for a stream) only sizes the first allocation: the
// file may grow or shrink meanwhile. The buffer reserves its bytes from
// `budget` as it grows and gives them back when it is released, so the
// buffers read under one budget hold at most its limit together. Fails with
// TooLarge when the budget or the allocator refuses more, CannotRead when a
// read fails (CannotOpen when the first read finds a directory).
ImageBuffer read_whole(std::FILE* file, std::uint64_t size_hint, MemoryBudget& budget);

}  // namespace quillon
