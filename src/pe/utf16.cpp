/*
 * Feeds the UTF-8 converter from raw bytes, unit i starting at byte 2 * i.
 */
#include "pe/utf16.h"

#include "image/byte_order.h"

namespace quillon {

std::string utf16le_to_utf8(const std::uint8_t* units, std::uint64_t count) {
    return utf16_to_utf8(count, [units](std::uint64_t i) { return load_u16(units + 2 * i); });
}

}  // namespace quillon
