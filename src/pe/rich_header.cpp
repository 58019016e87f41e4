#include "pe/rich_header.h"

#include <algorithm>
#include <array>

#include "crypto/digest.h"
#include "image/pe_format.h"

namespace quillon {
namespace {

constexpr std::uint32_t rich_mark = 0x68636952;  // "Rich"
constexpr std::uint32_t dans_mark = 0x536E6144;  // "DanS"

// The start of the header, every field masked with the key: "DanS" and
// three zeros. The entries follow it.
struct DansHeader : Record<16> {
    using Mark = Field<std::uint32_t, 0>;
    using Padding1 = Field<std::uint32_t, 4>;
    using Padding2 = Field<std::uint32_t, 8>;
    using Padding3 = Field<std::uint32_t, 12>;
    using all_fields = FieldList<Mark, Padding1, Padding2, Padding3>;
};
static_assert(fields_tile<DansHeader>());

// An entry, masked with the key: the product and build, and how many
// objects they built.
struct RichEntryRecord : Record<8> {
    using CompId = Field<std::uint32_t, 0>;
    using Count = Field<std::uint32_t, 4>;
    using all_fields = FieldList<CompId, Count>;
};
static_assert(fields_tile<RichEntryRecord>());

// The end of the header, unmasked: "Rich" and the key.
struct RichTrailer : Record<8> {
    using Mark = Field<std::uint32_t, 0>;
    using Key = Field<std::uint32_t, 4>;
    using all_fields = FieldList<Mark, Key>;
};
static_assert(fields_tile<RichTrailer>());

// "Rich" and "DanS" lie on 4-byte boundaries.
constexpr std::uint64_t mark_step = 4;

std::uint32_t rotate_left(std::uint32_t value, unsigned by) {
    by %= 32;
    return by == 0 ? value : (value << by) | (value >> (32 - by));
}

}  // namespace

std::optional<RichHeader> find_rich_header(const ImageBuffer& image, std::uint32_t e_lfanew) {
    using Dos = pe::IMAGE_DOS_HEADER;
    const std::uint64_t limit = std::min<std::uint64_t>(e_lfanew, image.size());
    if (limit < Dos::size + RichTrailer::size) return std::nullopt;
    const std::uint8_t* bytes = image.bytes(0, limit);
    // "Rich" and its key lie after the DOS header, before the PE header.
    std::uint64_t rich = 0;
    for (std::uint64_t at = Dos::size; at + RichTrailer::size <= limit; at += mark_step) {
        if (load<RichTrailer::Mark>(bytes + at) == rich_mark) rich = at;
    }
    if (rich == 0) return std::nullopt;
    RichHeader header;
    header.rich_offset = rich;
    header.key = load<RichTrailer::Key>(bytes + rich);
    // Back to the masked "DanS" that three masked zeros follow.
    std::uint64_t dans = 0;
    for (std::uint64_t at = rich; at >= Dos::size + mark_step;) {
        at -= mark_step;
        const std::uint8_t* start = bytes + at;
        if ((load<DansHeader::Mark>(start) ^ header.key) == dans_mark && at + DansHeader::size <= rich &&
            load<DansHeader::Padding1>(start) == header.key && load<DansHeader::Padding2>(start) == header.key &&
            load<DansHeader::Padding3>(start) == header.key) {
            dans = at;
            break;
        }
    }
    if (dans == 0) return std::nullopt;
    header.offset = dans;
    header.entry_count = (rich - dans - DansHeader::size) / RichEntryRecord::size;
    // The key the linker computes: the offset of "DanS", each byte before it
    // (e_lfanew's four bytes left out) rotated by its offset, and each
    // entry's compid rotated by its count.
    std::uint32_t sum = static_cast<std::uint32_t>(dans);
    for (std::uint64_t i = 0; i < dans; ++i) {
        if (i >= Dos::e_lfanew::offset && i < Dos::e_lfanew::offset + Dos::e_lfanew::width) continue;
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
        image.view<RichEntryRecord>(header.offset + DansHeader::size + index * RichEntryRecord::size);
    const std::uint32_t comp_id = load<RichEntryRecord::CompId>(record) ^ header.key;
    RichEntry entry;
    entry.product_id = static_cast<std::uint16_t>(comp_id >> 16);
    entry.build = static_cast<std::uint16_t>(comp_id & 0xffff);
    entry.count = load<RichEntryRecord::Count>(record) ^ header.key;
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
