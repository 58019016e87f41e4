#include "pe/bound_imports.h"

#include "image/byte_order.h"

namespace quillon {
namespace {

// IMAGE_BOUND_IMPORT_DESCRIPTOR and IMAGE_BOUND_FORWARDER_REF share a layout.
struct BoundRecord {
    static constexpr std::uint64_t size = 8;
    static constexpr std::uint64_t TimeDateStamp = 0;
    static constexpr std::uint64_t OffsetModuleName = 4;
    static constexpr std::uint64_t NumberOfModuleForwarderRefs = 6;  // Reserved in a reference
};

}  // namespace

std::uint64_t offset_in_image(const RvaMap& map, const OptionalHeader& header, std::uint32_t rva) {
    if (const std::uint32_t offset = map.to_offset(rva); offset != 0) return offset;
    return rva < header.SizeOfHeaders ? rva : 0;
}

std::optional<BoundImport> BoundImportCursor::next() {
    const std::uint8_t* record = image_.view<BoundRecord>(offset_);
    offset_ += BoundRecord::size;
    BoundImport bound;
    bound.TimeDateStamp = load_u32(record + BoundRecord::TimeDateStamp);
    bound.OffsetModuleName = load_u16(record + BoundRecord::OffsetModuleName);
    if (refs_left_ > 0) {
        --refs_left_;
        bound.forwarder_ref = true;
    } else {
        bound.NumberOfModuleForwarderRefs = load_u16(record + BoundRecord::NumberOfModuleForwarderRefs);
        if (bound.TimeDateStamp == 0 && bound.OffsetModuleName == 0 && bound.NumberOfModuleForwarderRefs == 0) {
            return std::nullopt;
        }
        refs_left_ = bound.NumberOfModuleForwarderRefs;
    }
    bound.name = cstring_at(image_, start_ + bound.OffsetModuleName);
    return bound;
}

}  // namespace quillon
