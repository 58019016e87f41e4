#include "pe/relocations.h"

#include "image/byte_order.h"

namespace quillon {
namespace {

struct BlockHeader {
    static constexpr std::uint64_t size = 8;
};
struct Entry {
    static constexpr std::uint64_t size = 2;
};

}  // namespace

const char* relocation_type_name(unsigned type) {
    switch (type) {
        case 0: return "ABSOLUTE";
        case 1: return "HIGH";
        case 2: return "LOW";
        case 3: return "HIGHLOW";
        case 4: return "HIGHADJ";
        case 5: return "MACHINE_5";  // MIPS_JMPADDR, ARM_MOV32, RISCV_HIGH20
        case 6: return "RESERVED";
        case 7: return "MACHINE_7";  // THUMB_MOV32, RISCV_LOW12I
        case 8: return "MACHINE_8";  // RISCV_LOW12S, LOONGARCH_MARK_LA
        case 9: return "MACHINE_9";  // MIPS_JMPADDR16
        case 10: return "DIR64";
        default: return "UNKNOWN";
    }
}

std::optional<RelocationBlock> RelocationBlockCursor::next() {
    if (left_ < BlockHeader::size) return std::nullopt;
    const std::uint8_t* header = image_.view<BlockHeader>(offset_);
    RelocationBlock block;
    block.VirtualAddress = load_u32(header);
    block.SizeOfBlock = load_u32(header + 4);
    if (block.SizeOfBlock < BlockHeader::size || block.SizeOfBlock > left_) return std::nullopt;
    block.entries_offset = offset_ + BlockHeader::size;
    block.entry_count = (block.SizeOfBlock - static_cast<std::uint32_t>(BlockHeader::size)) / 2;
    image_.view<Entry>(block.entries_offset, block.entry_count);
    offset_ += block.SizeOfBlock;
    left_ -= block.SizeOfBlock;
    return block;
}

std::uint16_t relocation_entry(const ImageBuffer& image, const RelocationBlock& block, std::uint32_t index) {
    return load_u16(image.data() + block.entries_offset + std::uint64_t{index} * Entry::size);
}

}  // namespace quillon
