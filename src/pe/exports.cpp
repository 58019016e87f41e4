/*
 * Copies the export directory's fixed record out of the image, then walks the name pointer table
 * and the ordinal table in step. The decoded directory supplies the RVAs and the count that the
 * cursor's constructor turns into pointers, and next() reads the same index from both tables. The
 * cursor keeps a reference to the map and pointers obtained from the image, so both must outlive
 * it.
 */
#include "pe/exports.h"

#include "image/pe_format.h"

namespace quillon {

ExportDirectory decode_export_directory(const ImageBuffer& image, std::uint64_t offset) {
    using Record = pe::IMAGE_EXPORT_DIRECTORY;
    const std::uint8_t* record = image.view<Record>(offset);
    ExportDirectory directory;
    directory.Characteristics = load<Record::Characteristics>(record);
    directory.TimeDateStamp = load<Record::TimeDateStamp>(record);
    directory.MajorVersion = load<Record::MajorVersion>(record);
    directory.MinorVersion = load<Record::MinorVersion>(record);
    directory.Name = load<Record::Name>(record);
    directory.Base = load<Record::Base>(record);
    directory.NumberOfFunctions = load<Record::NumberOfFunctions>(record);
    directory.NumberOfNames = load<Record::NumberOfNames>(record);
    directory.AddressOfFunctions = load<Record::AddressOfFunctions>(record);
    directory.AddressOfNames = load<Record::AddressOfNames>(record);
    directory.AddressOfNameOrdinals = load<Record::AddressOfNameOrdinals>(record);
    return directory;
}

ExportNameCursor::ExportNameCursor(const ImageBuffer& image, const RvaMap& map, const ExportDirectory& directory)
    : map_(map), base_(directory.Base) {
    const std::uint32_t names_offset = map.to_offset(directory.AddressOfNames);
    const std::uint32_t ordinals_offset = map.to_offset(directory.AddressOfNameOrdinals);
    // count_ stays 0, so next() ends at once and does not touch the null pointers.
    if (names_offset == 0 || ordinals_offset == 0) return;
    names_ = image.view<pe::ExportNameRva>(names_offset, directory.NumberOfNames);
    ordinals_ = image.view<pe::ExportOrdinal>(ordinals_offset, directory.NumberOfNames);
    count_ = directory.NumberOfNames;
}

std::optional<ExportName> ExportNameCursor::next() {
    if (index_ >= count_) return std::nullopt;
    ExportName name;
    using NameRva = pe::ExportNameRva;
    using Ordinal = pe::ExportOrdinal;
    // The index is widened first, so that the byte offset is not computed in 32 bits.
    name.name_rva = load<NameRva::Rva>(names_ + std::uint64_t{index_} * NameRva::size);
    name.ordinal = std::uint32_t{load<Ordinal::Ordinal>(ordinals_ + std::uint64_t{index_} * Ordinal::size)} + base_;
    // A name that lies in no section does not end the walk; the caller has to look for offset 0.
    name.name_offset = map_.to_offset(name.name_rva);
    ++index_;
    return name;
}

}  // namespace quillon
