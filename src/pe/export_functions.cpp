/*
 * Walks the export address table and pairs an entry with the names that point at it. The
 * constructor views the address table and both name tables, then regroups the offsets of the name
 * strings by entry with a counting sort. next() steps over the addresses, skips empty slots and
 * sets names() to the group of the entry it returns. The cursor keeps a reference to the map and a
 * pointer obtained from the image, so both must outlive it.
 */
#include "pe/export_functions.h"

#include "image/pe_format.h"

namespace quillon {

ExportFunctionCursor::ExportFunctionCursor(const ImageBuffer& image, const RvaMap& map,
                                           const ExportDirectory& directory, const DataDirectoryEntry& entry)
    : map_(map), range_(entry), base_(directory.Base) {
    const std::uint32_t functions_offset = map.to_offset(directory.AddressOfFunctions);
    if (functions_offset != 0) {
        functions_ = image.view<pe::ExportAddress>(functions_offset, directory.NumberOfFunctions);
        count_ = directory.NumberOfFunctions;
    }
    const std::uint32_t names_offset = map.to_offset(directory.AddressOfNames);
    const std::uint32_t ordinals_offset = map.to_offset(directory.AddressOfNameOrdinals);
    // Leaves starts_ empty, and next() then returns its entries without names.
    if (names_offset == 0 || ordinals_offset == 0 || count_ == 0) return;
    const std::uint8_t* names = image.view<pe::ExportNameRva>(names_offset, directory.NumberOfNames);
    const std::uint8_t* ordinals = image.view<pe::ExportOrdinal>(ordinals_offset, directory.NumberOfNames);

    // The ordinal table holds 16-bit indexes, so at most 65,536 buckets; a
    // name whose index lies past the address table names no entry.
    const std::uint32_t buckets = count_ < 65536 ? count_ : 65536;
    // One slot more than there are buckets, so that the last group has an end too.
    starts_.assign(std::size_t{buckets} + 1, 0);
    for (std::uint64_t i = 0; i < directory.NumberOfNames; ++i) {
        const std::uint16_t index = load<pe::ExportOrdinal::Ordinal>(ordinals + i * pe::ExportOrdinal::size);
        // Counted one slot up, so that the running sum turns starts_[b] into the number of names
        // before entry b. With 3 entries and the ordinal table 2, 0, 2 the counts are 0, 1, 0, 2
        // and the sums 0, 1, 1, 3: entry 2 owns slots 1 and 2.
        if (index < buckets) ++starts_[index + 1u];
    }
    for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
    name_offsets_.resize(starts_.back());
    // The write positions are a copy, because starts_ must stay as the bounds of the groups.
    std::vector<std::uint32_t> filled(starts_.begin(), starts_.end() - 1);
    for (std::uint64_t i = 0; i < directory.NumberOfNames; ++i) {
        const std::uint16_t index = load<pe::ExportOrdinal::Ordinal>(ordinals + i * pe::ExportOrdinal::size);
        if (index < buckets) {
            name_offsets_[filled[index]++] =
                map.to_offset(load<pe::ExportNameRva::Rva>(names + i * pe::ExportNameRva::size));
        }
    }
}

std::optional<ExportFunction> ExportFunctionCursor::next() {
    while (index_ < count_) {
        const std::uint32_t index = index_++;
        ExportFunction function;
        function.rva = load<pe::ExportAddress::Rva>(functions_ + std::uint64_t{index} * pe::ExportAddress::size);
        if (function.rva == 0) continue;  // an empty slot
        function.ordinal = base_ + index;
        // Inside [VirtualAddress, VirtualAddress + Size), computed in 64 bits.
        const std::uint64_t start = range_.VirtualAddress;
        function.forwarder = function.rva >= start && function.rva < start + range_.Size;
        if (function.forwarder) function.forwarder_offset = map_.to_offset(function.rva);
        // Also false for entries from 65,536 on, which a 16-bit index cannot reach.
        if (index + 1 < starts_.size()) {
            current_names_ = std::span<const std::uint32_t>(name_offsets_)
                                 .subspan(starts_[index], starts_[index + 1] - starts_[index]);
        } else {
            current_names_ = {};
        }
        return function;
    }
    return std::nullopt;
}

}  // namespace quillon
