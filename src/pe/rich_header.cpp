#include "pe/rich_header.h"

#include <algorithm>
#include <array>

#include "crypto/digest.h"
#include "image/byte_order.h"

namespace quillon {
namespace {

constexpr std::uint32_t rich_mark = 0x68636952;  // "Rich"
constexpr std::uint32_t dans_mark = 0x536E6144;  // "DanS"
constexpr std::uint64_t dos_header_size = 64;

struct RichEntryRecord {
    static constexpr std::uint64_t size = 8;  // masked compid, masked count
};
constexpr std::uint64_t padding_after_dans = 12;  // three masked zeros

std::uint32_t rotate_left(std::uint32_t value, unsigned by) {
    by %= 32;
    return by == 0 ? value : (value << by) | (value >> (32 - by));
}

}  // namespace

std::optional<RichHeader> find_rich_header(const ImageBuffer& image, std::uint32_t e_lfanew) {
    const std::uint64_t limit = std::min<std::uint64_t>(e_lfanew, image.size());
    if (limit < dos_header_size + 8) return std::nullopt;
    const std::uint8_t* bytes = image.bytes(0, limit);
    // "Rich" and its key lie on a 4-byte boundary before the PE header.
    std::uint64_t rich = 0;
    for (std::uint64_t at = dos_header_size; at + 8 <= limit; at += 4) {
        if (load_u32(bytes + at) == rich_mark) rich = at;
    }
    if (rich == 0) return std::nullopt;
    RichHeader header;
    header.rich_offset = rich;
    header.key = load_u32(bytes + rich + 4);
    // Back to the masked "DanS" that three masked zeros follow.
    const auto masked_zero = [&](std::uint64_t at) { return load_u32(bytes + at) == header.key; };
    std::uint64_t dans = 0;
    for (std::uint64_t at = rich; at >= dos_header_size + 4;) {
        at -= 4;
        if ((load_u32(bytes + at) ^ header.key) == dans_mark && at + 4 + padding_after_dans <= rich &&
            masked_zero(at + 4) && masked_zero(at + 8) && masked_zero(at + 12)) {
            dans = at;
            break;
        }
    }
    if (dans == 0) return std::nullopt;
    header.offset = dans;
    header.entry_count = (rich - dans - 4 - padding_after_dans) / RichEntryRecord::size;
    // The key the linker computes: the offset of "DanS", each byte before it
    // (e_lfanew's four bytes left out) rotated by its offset, and each
    // entry's compid rotated by its count.
    std::uint32_t sum = static_cast<std::uint32_t>(dans);
    for (std::uint64_t i = 0; i < dans; ++i) {
        if (i >= 0x3c && i < 0x40) continue;
        sum += rotate_left(bytes[i], static_cast<unsigned>(i));
    }
    for (std::uint64_t i = 0; i < header.entry_count; ++i) {
        const RichEntry entry = rich_entry(image, header, i);
        const std::uint32_t comp_id = (std::uint32_t{entry.product_id} << 16) | entry.build;
        sum += rotate_left(comp_id, entry.count);
    }
    header.computed_key = sum;
    return header;
}

RichEntry rich_entry(const ImageBuffer& image, const RichHeader& header, std::uint64_t index) {
    const std::uint8_t* record =
        image.view<RichEntryRecord>(header.offset + 4 + padding_after_dans + index * RichEntryRecord::size);
    const std::uint32_t comp_id = load_u32(record) ^ header.key;
    RichEntry entry;
    entry.product_id = static_cast<std::uint16_t>(comp_id >> 16);
    entry.build = static_cast<std::uint16_t>(comp_id & 0xffff);
    entry.count = load_u32(record + 4) ^ header.key;
    return entry;
}

std::vector<unsigned char> rich_header_md5(const ImageBuffer& image, const RichHeader& header) {
    const std::uint64_t size = header.rich_offset - header.offset;
    const std::uint8_t* bytes = image.bytes(header.offset, size);
    // Unmasked a piece at a time: the stub may be as long as e_lfanew says.
    Digest md5(DigestAlgorithm::md5);
    std::array<unsigned char, 4096> clear;
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(clear.size(), size - done));
        for (std::size_t i = 0; i < length; ++i) {
            // Pieces start on a multiple of 4, so the key's byte is the one at i.
            clear[i] = static_cast<unsigned char>(bytes[done + i] ^ (header.key >> (8 * (i % 4))));
        }
        md5.update({clear.data(), length});
        done += length;
    }
    return md5.finish();
}

}  // namespace quillon
