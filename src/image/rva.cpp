/*
 * A linear scan over raw section records turns an address into a file position, keeping no state
 * between calls.
 */
#include "image/rva.h"

#include "image/pe_format.h"

namespace quillon {

std::uint32_t rva_to_offset(const std::uint8_t* sections, std::uint16_t count, std::uint32_t rva) {
    using Header = pe::IMAGE_SECTION_HEADER;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* section = sections + i * Header::size;
        const std::uint32_t virtual_address = load<Header::VirtualAddress>(section);
        const std::uint32_t virtual_size = load<Header::VirtualSize>(section);
        const std::uint32_t end = virtual_address + virtual_size;  // wraps by design
        if (rva >= virtual_address && rva < end) {
            // With PointerToRawData 0x400, VirtualAddress 0x1000 and rva 0x1010, the difference
            // wraps to 0xFFFFF400 and the sum comes back to 0x410.
            return load<Header::PointerToRawData>(section) - virtual_address + rva;
        }
    }
    return 0;
}

}  // namespace quillon
