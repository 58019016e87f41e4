// The Rich header: between the DOS stub and the PE header, a record of the
// Microsoft tools that built the image, XOR-masked with a key that is also a
// checksum of the DOS header, the stub and the entries.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/image_buffer.h"

namespace quillon {

struct RichEntry {
    std::uint16_t product_id = 0;
    std::uint16_t build = 0;
    std::uint32_t count = 0;
};

struct RichHeader {
    std::uint64_t offset = 0;       // of the masked "DanS"
    std::uint64_t rich_offset = 0;  // of "Rich"
    std::uint32_t key = 0;          // as stored after "Rich"
    std::uint32_t computed_key = 0;
    std::uint64_t entry_count = 0;  // 8 bytes each, from DanS + 16 up to "Rich"
};

// The Rich header of an image whose PE header is at `e_lfanew`, when the
// bytes before it hold one; nothing otherwise. Its "Rich" is the last one
// before the PE header, and its "DanS" the nearest masked one before that
// which three masked zeros follow, as a linker writes them: a stray "DanS"
// among the entries is taken for an entry.
std::optional<RichHeader> find_rich_header(const ImageBuffer& image, std::uint32_t e_lfanew);

// Entry `index` (below entry_count), read when asked for: the entries are
// never held together, however long the stub.
RichEntry rich_entry(const ImageBuffer& image, const RichHeader& header, std::uint64_t index);

// The MD5 of the header from its "DanS" up to its "Rich", unmasked with the
// key: pefile's Rich header hash, which reads it from offset 0x80, where
// linkers put it.
std::vector<unsigned char> rich_header_md5(const ImageBuffer& image, const RichHeader& header);

}  // namespace quillon
