#include "pe/exports.h"

#include "image/byte_order.h"
#include "image/pe_format.h"

namespace quillon {

ExportDirectory decode_export_directory(const ImageBuffer& image, std::uint64_t offset) {
    using Record = pe::IMAGE_EXPORT_DIRECTORY;
    const std::uint8_t* record = image.view<Record>(offset);
    ExportDirectory directory;
    directory.Characteristics = load_u32(record + Record::Characteristics);
    directory.TimeDateStamp = load_u32(record + Record::TimeDateStamp);
    directory.MajorVersion = load_u16(record + Record::MajorVersion);
    directory.MinorVersion = load_u16(record + Record::MinorVersion);
    directory.Name = load_u32(record + Record::Name);
    directory.Base = load_u32(record + Record::Base);
    directory.NumberOfFunctions = load_u32(record + Record::NumberOfFunctions);
    directory.NumberOfNames = load_u32(record + Record::NumberOfNames);
    directory.AddressOfFunctions = load_u32(record + Record::AddressOfFunctions);
    directory.AddressOfNames = load_u32(record + Record::AddressOfNames);
    directory.AddressOfNameOrdinals = load_u32(record + Record::AddressOfNameOrdinals);
    return directory;
}

ExportNameCursor::ExportNameCursor(const ImageBuffer& image, const RvaMap& map, const ExportDirectory& directory)
    : map_(map), base_(directory.Base) {
    const std::uint32_t names_offset = map.to_offset(directory.AddressOfNames);
    const std::uint32_t ordinals_offset = map.to_offset(directory.AddressOfNameOrdinals);
    if (names_offset == 0 || ordinals_offset == 0) return;
    names_ = image.view<pe::ExportNameRva>(names_offset, directory.NumberOfNames);
    ordinals_ = image.view<pe::ExportOrdinal>(ordinals_offset, directory.NumberOfNames);
    count_ = directory.NumberOfNames;
}

std::optional<ExportName> ExportNameCursor::next() {
    if (index_ >= count_) return std::nullopt;
    ExportName name;
    name.name_rva = load_u32(names_ + std::uint64_t{index_} * pe::ExportNameRva::size);
    name.ordinal = std::uint32_t{load_u16(ordinals_ + std::uint64_t{index_} * pe::ExportOrdinal::size)} + base_;
    name.name_offset = map_.to_offset(name.name_rva);
    ++index_;
    return name;
}

}  // namespace quillon
