#include "pe/relocations.h"

#include "image/field.h"

namespace quillon {
namespace {

// The header of a block: the page its entries patch, and the block's size
// with the header.
struct IMAGE_BASE_RELOCATION : Record<8> {
    using VirtualAddress = Field<std::uint32_t, 0>;
    using SizeOfBlock = Field<std::uint32_t, 4>;
    using all_fields = FieldList<VirtualAddress, SizeOfBlock>;
};
static_assert(fields_tile<IMAGE_BASE_RELOCATION>());

// An entry of a block: the type in the top 4 bits, the offset in the page
// below them.
struct RelocationEntry : Record<2> {
    using TypeOffset = Field<std::uint16_t, 0>;
    using all_fields = FieldList<TypeOffset>;
};
static_assert(fields_tile<RelocationEntry>());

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
    using Header = IMAGE_BASE_RELOCATION;
    if (left_ < Header::size) return std::nullopt;
    const std::uint8_t* header = image_.view<Header>(offset_);
    RelocationBlock block;
    block.VirtualAddress = load<Header::VirtualAddress>(header);
    block.SizeOfBlock = load<Header::SizeOfBlock>(header);
    if (block.SizeOfBlock < Header::size || block.SizeOfBlock > left_) return std::nullopt;
    block.entries_offset = offset_ + Header::size;
    block.entry_count = (block.SizeOfBlock - static_cast<std::uint32_t>(Header::size)) /
                        static_cast<std::uint32_t>(RelocationEntry::size);
    image_.view<RelocationEntry>(block.entries_offset, block.entry_count);
    offset_ += block.SizeOfBlock;
    left_ -= block.SizeOfBlock;
    return block;
}

std::uint16_t relocation_entry(const ImageBuffer& image, const RelocationBlock& block, std::uint32_t index) {
    return load<RelocationEntry::TypeOffset>(image.data() + block.entries_offset +
                                             std::uint64_t{index} * RelocationEntry::size);
}

}  // namespace quillon
