/*
 * Decodes the TLS directory in either width into one structure, then walks the callback array it
 * points at. The array's address is virtual, so the cursor's constructor turns it into an RVA and
 * then a file offset, and next() reads one element from there on each call. The same pe32_plus
 * value has to be given to all three steps, as it chooses the directory layout, the address
 * arithmetic and the element size.
 */
#include "pe/tls.h"

#include "image/field.h"

namespace quillon {
namespace {

// The four addresses are 32-bit in PE32 and 64-bit in PE32+.
struct IMAGE_TLS_DIRECTORY32 : Record<24> {
    using StartAddressOfRawData = Field<std::uint32_t, 0>;
    using EndAddressOfRawData = Field<std::uint32_t, 4>;
    using AddressOfIndex = Field<std::uint32_t, 8>;
    using AddressOfCallBacks = Field<std::uint32_t, 12>;
    using SizeOfZeroFill = Field<std::uint32_t, 16>;
    using Characteristics = Field<std::uint32_t, 20>;
    using all_fields = FieldList<StartAddressOfRawData, EndAddressOfRawData, AddressOfIndex, AddressOfCallBacks,
                                 SizeOfZeroFill, Characteristics>;
};
static_assert(fields_tile<IMAGE_TLS_DIRECTORY32>());

struct IMAGE_TLS_DIRECTORY64 : Record<40> {
    using StartAddressOfRawData = Field<std::uint64_t, 0>;
    using EndAddressOfRawData = Field<std::uint64_t, 8>;
    using AddressOfIndex = Field<std::uint64_t, 16>;
    using AddressOfCallBacks = Field<std::uint64_t, 24>;
    using SizeOfZeroFill = Field<std::uint32_t, 32>;
    using Characteristics = Field<std::uint32_t, 36>;
    using all_fields = FieldList<StartAddressOfRawData, EndAddressOfRawData, AddressOfIndex, AddressOfCallBacks,
                                 SizeOfZeroFill, Characteristics>;
};
static_assert(fields_tile<IMAGE_TLS_DIRECTORY64>());

// Elements of the array of callbacks that AddressOfCallBacks points at.
struct Callback32 : Record<4> {
    using Address = Field<std::uint32_t, 0>;
    using all_fields = FieldList<Address>;
};
static_assert(fields_tile<Callback32>());
struct Callback64 : Record<8> {
    using Address = Field<std::uint64_t, 0>;
    using all_fields = FieldList<Address>;
};
static_assert(fields_tile<Callback64>());

// One body serves both layouts because they name their fields alike; 32-bit addresses are widened
// with zeros.
template <typename Layout>
TlsDirectory decode(const std::uint8_t* record) {
    TlsDirectory tls;
    tls.StartAddressOfRawData = load<typename Layout::StartAddressOfRawData>(record);
    tls.EndAddressOfRawData = load<typename Layout::EndAddressOfRawData>(record);
    tls.AddressOfIndex = load<typename Layout::AddressOfIndex>(record);
    tls.AddressOfCallBacks = load<typename Layout::AddressOfCallBacks>(record);
    tls.SizeOfZeroFill = load<typename Layout::SizeOfZeroFill>(record);
    tls.Characteristics = load<typename Layout::Characteristics>(record);
    return tls;
}

}  // namespace

TlsDirectory decode_tls_directory(const ImageBuffer& image, std::uint64_t offset, bool pe32_plus) {
    if (pe32_plus) return decode<IMAGE_TLS_DIRECTORY64>(image.view<IMAGE_TLS_DIRECTORY64>(offset));
    return decode<IMAGE_TLS_DIRECTORY32>(image.view<IMAGE_TLS_DIRECTORY32>(offset));
}

std::optional<std::uint32_t> rva_of_address(std::uint64_t va, std::uint64_t image_base, bool pe32_plus) {
    // The cast keeps the difference modulo 2^32: address 0x1000 with base 0x400000 gives
    // 0xffc01000.
    if (!pe32_plus) return static_cast<std::uint32_t>(va - image_base);
    // The comparison with the base comes first, since the unsigned difference would wrap below it.
    // With base 0x140000000, address 0x140001000 gives 0x1000, and 0x240001000 gives nothing.
    if (va < image_base || va - image_base > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(va - image_base);
}

TlsCallbackCursor::TlsCallbackCursor(const ImageBuffer& image, const RvaMap& map, const TlsDirectory& tls,
                                     std::uint64_t image_base, bool pe32_plus)
    : image_(image), pe32_plus_(pe32_plus) {
    // Zero means there is no array. It has to be caught before the base is subtracted, which in a
    // 32-bit image would turn it into an ordinary-looking RVA.
    if (tls.AddressOfCallBacks == 0) {
        done_ = true;
        return;
    }
    // An address with no RVA is in no section, not in the one its low 32
    // bits would name.
    const std::optional<std::uint32_t> rva = rva_of_address(tls.AddressOfCallBacks, image_base, pe32_plus);
    offset_ = rva ? map.to_offset(*rva) : 0;
    // Offset 0 stands for "nowhere to read", whether the address had no RVA or the map gave none.
    done_ = offset_ == 0;
}

std::optional<std::uint64_t> TlsCallbackCursor::next() {
    if (done_) return std::nullopt;
    std::uint64_t callback = 0;
    if (pe32_plus_) {
        // The view is taken afresh for each element, as the array has no stored length to check in
        // advance.
        callback = load<Callback64::Address>(image_.view<Callback64>(offset_));
        offset_ += Callback64::size;
    } else {
        callback = load<Callback32::Address>(image_.view<Callback32>(offset_));
        offset_ += Callback32::size;
    }
    if (callback == 0) {
        // Remembered because offset_ is already past the zero entry: a further call would
        // otherwise read whatever follows the array.
        done_ = true;
        return std::nullopt;
    }
    return callback;
}

}  // namespace quillon
