#include "pe/rich_header.h"

#include <algorithm>

#include "crypto/digest.h"
#include "image/byte_order.h"

namespace quillon {
namespace {

constexpr std::uint32_t rich_mark = 0x68636952;  // "Rich"
constexpr std::uint32_t dans_mark = 0x536E6144;  // "DanS"
constexpr std::uint64_t dos_header_size = 64;

struct StubByte {
    static constexpr std::uint64_t size = 1;
};

std::uint32_t rotate_left(std::uint32_t value, unsigned by) {
    by %= 32;
    return by == 0 ? value : (value << by) | (value >> (32 - by));
}

}  // namespace

std::optional<RichHeader> find_rich_header(const ImageBuffer& image, std::uint32_t e_lfanew) {
    const std::uint64_t limit = std::min<std::uint64_t>(e_lfanew, image.size());
    if (limit < dos_header_size + 8) return std::nullopt;
    const std::uint8_t* bytes = image.view<StubByte>(0, limit);
    // "Rich" and its key lie on a 4-byte boundary before the PE header.
    std::uint64_t rich = 0;
    for (std::uint64_t at = dos_header_size; at + 8 <= limit; at += 4) {
        if (load_u32(bytes + at) == rich_mark) rich = at;
    }
    if (rich == 0) return std::nullopt;
    RichHeader header;
    header.rich_offset = rich;
    header.key = load_u32(bytes + rich + 4);
    // Back to the masked "DanS", which three masked zeros follow.
    std::uint64_t dans = 0;
    for (std::uint64_t at = rich; at >= dos_header_size + 4;) {
        at -= 4;
        if ((load_u32(bytes + at) ^ header.key) == dans_mark) {
            dans = at;
            break;
        }
    }
    if (dans == 0 || rich < dans + 16) return std::nullopt;
    header.offset = dans;
    for (std::uint64_t at = dans + 16; at + 8 <= rich; at += 8) {
        const std::uint32_t comp_id = load_u32(bytes + at) ^ header.key;
        RichEntry entry;
        entry.product_id = static_cast<std::uint16_t>(comp_id >> 16);
        entry.build = static_cast<std::uint16_t>(comp_id & 0xffff);
        entry.count = load_u32(bytes + at + 4) ^ header.key;
        header.entries.push_back(entry);
    }
    // The key the linker computes: the offset of "DanS", each byte before it
    // (e_lfanew's four bytes left out) rotated by its offset, and each
    // entry's compid rotated by its count.
    std::uint32_t sum = static_cast<std::uint32_t>(dans);
    for (std::uint64_t i = 0; i < dans; ++i) {
        if (i >= 0x3c && i < 0x40) continue;
        sum += rotate_left(bytes[i], static_cast<unsigned>(i));
    }
    for (const RichEntry& entry : header.entries) {
        const std::uint32_t comp_id = (std::uint32_t{entry.product_id} << 16) | entry.build;
        sum += rotate_left(comp_id, entry.count);
    }
    header.computed_key = sum;
    return header;
}

std::vector<unsigned char> rich_header_md5(const ImageBuffer& image, const RichHeader& header) {
    const std::uint64_t size = header.rich_offset - header.offset;
    const std::uint8_t* bytes = image.view<StubByte>(header.offset, size);
    // At most e_lfanew bytes: the header lies before the PE header.
    std::vector<unsigned char> clear(bytes, bytes + size);
    for (std::size_t i = 0; i < clear.size(); ++i) {
        clear[i] = static_cast<unsigned char>(clear[i] ^ (header.key >> (8 * (i % 4))));
    }
    return digest_of(DigestAlgorithm::md5, clear);
}

}  // namespace quillon
