#include <cstdio>
#include <cstring>

#include "image/byte_order.h"
#include "image/pe_format.h"
#include "report/escape.h"
#include "report/print_line.h"
#include "report/stages.h"
#include "report/style.h"

namespace quillon {

SectionTable print_section_table(const ImageBuffer& image, std::uint32_t e_lfanew,
                                 const FileHeader& header) {
    using Section = pe::IMAGE_SECTION_HEADER;
    // The table starts where the file header says the optional header ends.
    const std::uint64_t offset =
        std::uint64_t{e_lfanew} + pe::optional_header_offset + header.SizeOfOptionalHeader;
    const std::uint16_t count = header.NumberOfSections;
    const std::uint8_t* sections = image.view<Section>(offset, count);

    print_line("%sSections (%u)%s\n", style(BOLD), unsigned{count}, style(RESET));
    print_line("  %s%-9s %10s %10s %10s %10s %s%s\n", style(DIM), "name", "virt_size",
                "virt_addr", "raw_size", "raw_offset", "characteristics", style(RESET));

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = sections + i * Section::size;
        // Name is 8 bytes, NUL-padded, with no terminator when all 8 are used.
        char name[Section::name_length + 1] = {};
        std::memcpy(name, record + Section::Name, Section::name_length);
        const std::string shown = escape_control_bytes(name);
        print_line("  %s%-9s%s 0x%08lx %s0x%08lx%s 0x%08lx %s0x%08lx%s %s0x%08lx%s\n",
                    style(YELLOW), shown.c_str(), style(RESET),
                    as_ulong(load_u32(record + Section::VirtualSize)), style(CYAN),
                    as_ulong(load_u32(record + Section::VirtualAddress)), style(RESET),
                    as_ulong(load_u32(record + Section::SizeOfRawData)), style(CYAN),
                    as_ulong(load_u32(record + Section::PointerToRawData)), style(RESET),
                    style(DIM), as_ulong(load_u32(record + Section::Characteristics)),
                    style(RESET));
    }
    return SectionTable{sections, count};
}

}  // namespace quillon
