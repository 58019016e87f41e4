#include <cstring>

#include "image/byte_order.h"
#include "image/pe_format.h"
#include "report/stages.h"

namespace quillon {

SectionTable print_section_table(const ImageBuffer& image, std::uint32_t e_lfanew, const FileHeader& header,
                                 TextSink& out) {
    using Section = pe::IMAGE_SECTION_HEADER;
    // The table starts where the file header says the optional header ends.
    const std::uint64_t offset =
        std::uint64_t{e_lfanew} + pe::optional_header_offset + header.SizeOfOptionalHeader;
    const std::uint16_t count = header.NumberOfSections;
    const std::uint8_t* sections = image.view<Section>(offset, count);

    out.begin(Style::Heading).text("Sections (").decimal(count).text(")").end().end_line();
    out.text("  ").styled(Style::Minor, "name       virt_size  virt_addr   raw_size raw_offset characteristics")
        .end_line();

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = sections + i * Section::size;
        // Name is 8 bytes, NUL-padded, with no terminator when all 8 are used.
        const auto* name = reinterpret_cast<const char*>(record + Section::Name);
        const auto nul = static_cast<const char*>(std::memchr(name, 0, Section::name_length));
        const std::size_t name_length = nul ? static_cast<std::size_t>(nul - name) : Section::name_length;
        out.text("  ").begin(Style::SectionName).padded_name(std::string_view(name, name_length), 9).end();
        out.text(" ").hex(load_u32(record + Section::VirtualSize), 8);
        out.text(" ").begin(Style::Number).hex(load_u32(record + Section::VirtualAddress), 8).end();
        out.text(" ").hex(load_u32(record + Section::SizeOfRawData), 8);
        out.text(" ").begin(Style::Number).hex(load_u32(record + Section::PointerToRawData), 8).end();
        out.text(" ").begin(Style::Minor).hex(load_u32(record + Section::Characteristics), 8).end().end_line();
    }
    return SectionTable{sections, count};
}

}  // namespace quillon
