#include "pe/sections.h"

#include <cstring>

#include "image/byte_order.h"
#include "image/pe_format.h"

namespace quillon {

SectionTable locate_section_table(const ImageBuffer& image, const HeaderOffsets& offsets, const FileHeader& header) {
    using Record = pe::IMAGE_SECTION_HEADER;
    SectionTable table;
    table.offset = offsets.optional_header + header.SizeOfOptionalHeader;
    table.count = header.NumberOfSections;
    table.records = image.view<Record>(table.offset, table.count);
    return table;
}

Section SectionTable::at(std::uint32_t index) const {
    using Record = pe::IMAGE_SECTION_HEADER;
    const std::uint8_t* record = records + std::uint64_t{index} * Record::size;
    Section section;
    const auto* name = reinterpret_cast<const char*>(record + Record::Name);
    const auto* nul = static_cast<const char*>(std::memchr(name, 0, Record::name_length));
    section.Name = std::string_view(name, nul ? static_cast<std::size_t>(nul - name) : Record::name_length);
    section.VirtualSize = load_u32(record + Record::VirtualSize);
    section.VirtualAddress = load_u32(record + Record::VirtualAddress);
    section.SizeOfRawData = load_u32(record + Record::SizeOfRawData);
    section.PointerToRawData = load_u32(record + Record::PointerToRawData);
    section.PointerToRelocations = load_u32(record + Record::PointerToRelocations);
    section.PointerToLinenumbers = load_u32(record + Record::PointerToLinenumbers);
    section.NumberOfRelocations = load_u16(record + Record::NumberOfRelocations);
    section.NumberOfLinenumbers = load_u16(record + Record::NumberOfLinenumbers);
    section.Characteristics = load_u32(record + Record::Characteristics);
    return section;
}

std::optional<std::uint32_t> SectionTable::index_holding(std::uint32_t rva) const {
    using Record = pe::IMAGE_SECTION_HEADER;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = records + std::uint64_t{i} * Record::size;
        const std::uint32_t start = load_u32(record + Record::VirtualAddress);
        const std::uint32_t end = start + load_u32(record + Record::VirtualSize);  // wraps as in mapping
        if (rva >= start && rva < end) return i;
    }
    return std::nullopt;
}

}  // namespace quillon
