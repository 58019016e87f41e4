/*
 * Walks bound import data as a flat run of 8-byte records, where a descriptor is followed by as
 * many forwarder references as it counts. The cursor carries the number of references still due,
 * which decides how the next record is read.
 */
#include "pe/bound_imports.h"

#include "image/field.h"

namespace quillon {
namespace {

// IMAGE_BOUND_IMPORT_DESCRIPTOR and IMAGE_BOUND_FORWARDER_REF share a layout.
struct BoundRecord : Record<8> {
    using TimeDateStamp = Field<std::uint32_t, 0>;
    using OffsetModuleName = Field<std::uint16_t, 4>;
    using NumberOfModuleForwarderRefs = Field<std::uint16_t, 6>;  // Reserved in a reference
    using all_fields = FieldList<TimeDateStamp, OffsetModuleName, NumberOfModuleForwarderRefs>;
};
static_assert(fields_tile<BoundRecord>());

}  // namespace

std::uint64_t offset_in_image(const RvaMap& map, const OptionalHeader& header, std::uint32_t rva) {
    // An offset of 0 from the map is taken as no mapping. An RVA inside the headers is then its
    // own file offset.
    if (const std::uint32_t offset = map.to_offset(rva); offset != 0) return offset;
    return rva < header.SizeOfHeaders ? rva : 0;
}

std::optional<BoundImport> BoundImportCursor::next() {
    const std::uint8_t* record = image_.view<BoundRecord>(offset_);
    offset_ += BoundRecord::size;
    BoundImport bound;
    bound.TimeDateStamp = load<BoundRecord::TimeDateStamp>(record);
    bound.OffsetModuleName = load<BoundRecord::OffsetModuleName>(record);
    if (refs_left_ > 0) {
        --refs_left_;
        bound.forwarder_ref = true;
    } else {
        bound.NumberOfModuleForwarderRefs = load<BoundRecord::NumberOfModuleForwarderRefs>(record);
        // Only a descriptor can end the walk: an all-zero record still due as a reference is
        // yielded.
        if (bound.TimeDateStamp == 0 && bound.OffsetModuleName == 0 && bound.NumberOfModuleForwarderRefs == 0) {
            return std::nullopt;
        }
        refs_left_ = bound.NumberOfModuleForwarderRefs;
    }
    // Name offsets count from start_, not from the record.
    bound.name = cstring_at(image_, start_ + bound.OffsetModuleName);
    return bound;
}

}  // namespace quillon
