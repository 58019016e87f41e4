// Base relocations: blocks of 16-bit entries, each a type and an offset in
// the block's 4 KiB page, walked within the directory's Size.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"

namespace quillon {

struct RelocationBlock {
    std::uint32_t VirtualAddress = 0;
    std::uint32_t SizeOfBlock = 0;
    std::uint64_t entries_offset = 0;  // file offset of the first entry
    std::uint32_t entry_count = 0;     // (SizeOfBlock - 8) / 2
};

// The name of a relocation type, machine-independent where the format
// reuses a number for several machines.
const char* relocation_type_name(unsigned type);

class RelocationBlockCursor {
public:
    // Blocks at `offset`, within `size` bytes; a block whose SizeOfBlock is
    // under 8 or runs past the directory ends the walk, as the loader would.
    RelocationBlockCursor(const ImageBuffer& image, std::uint64_t offset, std::uint32_t size)
        : image_(image), offset_(offset), left_(size) {}
    // The next block, its entries bounded through the image (the offset
    // error where they leave the file).
    std::optional<RelocationBlock> next();

private:
    const ImageBuffer& image_;
    std::uint64_t offset_;
    std::uint32_t left_;
};

// Entry `index` of a block: the type in its top 4 bits, the page offset in the rest.
std::uint16_t relocation_entry(const ImageBuffer& image, const RelocationBlock& block, std::uint32_t index);

}  // namespace quillon
