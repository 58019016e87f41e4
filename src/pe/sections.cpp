/*
 * Finds the section table through the file header and decodes its records straight from the
 * image's bytes. locate_section_table() comes first: the two methods read through the pointer it
 * sets and make no bounds check of their own. The image has to outlive the table and the names
 * taken from it.
 */
#include "pe/sections.h"

#include <cstring>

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

// `index` must be below count.
Section SectionTable::at(std::uint32_t index) const {
    using Record = pe::IMAGE_SECTION_HEADER;
    const std::uint8_t* record = records + std::uint64_t{index} * Record::size;
    Section section;
    const auto* name = reinterpret_cast<const char*>(field_at<Record::Name>(record));
    const auto* nul = static_cast<const char*>(std::memchr(name, 0, Record::Name::width));
    // The name is a view into the record, cut at the first NUL: ".text" gives 5 characters, while
    // a name that fills the field has no NUL and gives 8.
    section.Name = std::string_view(name, nul ? static_cast<std::size_t>(nul - name) : Record::Name::width);
    section.VirtualSize = load<Record::VirtualSize>(record);
    section.VirtualAddress = load<Record::VirtualAddress>(record);
    section.SizeOfRawData = load<Record::SizeOfRawData>(record);
    section.PointerToRawData = load<Record::PointerToRawData>(record);
    section.PointerToRelocations = load<Record::PointerToRelocations>(record);
    section.PointerToLinenumbers = load<Record::PointerToLinenumbers>(record);
    section.NumberOfRelocations = load<Record::NumberOfRelocations>(record);
    section.NumberOfLinenumbers = load<Record::NumberOfLinenumbers>(record);
    section.Characteristics = load<Record::Characteristics>(record);
    return section;
}

std::optional<std::uint32_t> SectionTable::index_holding(std::uint32_t rva) const {
    using Record = pe::IMAGE_SECTION_HEADER;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = records + std::uint64_t{i} * Record::size;
        const std::uint32_t start = load<Record::VirtualAddress>(record);
        // A start of 0xfffff000 with a size of 0x2000 ends at 0x1000, below the start, so such a
        // section holds no RVA; nor does one of size zero.
        const std::uint32_t end = start + load<Record::VirtualSize>(record);  // wraps as in mapping
        if (rva >= start && rva < end) return i;
    }
    return std::nullopt;
}

}  // namespace quillon
