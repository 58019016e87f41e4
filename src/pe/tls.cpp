#include "pe/tls.h"

#include "image/byte_order.h"

namespace quillon {
namespace {

struct IMAGE_TLS_DIRECTORY32 {
    static constexpr std::uint64_t size = 24;
    static constexpr std::uint64_t width = 4;
};
struct IMAGE_TLS_DIRECTORY64 {
    static constexpr std::uint64_t size = 40;
    static constexpr std::uint64_t width = 8;
};
struct Address32 {
    static constexpr std::uint64_t size = 4;
};
struct Address64 {
    static constexpr std::uint64_t size = 8;
};

template <typename Layout>
TlsDirectory decode(const std::uint8_t* record) {
    const auto address = [&](unsigned field) {
        return Layout::width == 8 ? load_u64(record + 8 * field) : std::uint64_t{load_u32(record + 4 * field)};
    };
    TlsDirectory tls;
    tls.StartAddressOfRawData = address(0);
    tls.EndAddressOfRawData = address(1);
    tls.AddressOfIndex = address(2);
    tls.AddressOfCallBacks = address(3);
    tls.SizeOfZeroFill = load_u32(record + 4 * Layout::width);
    tls.Characteristics = load_u32(record + 4 * Layout::width + 4);
    return tls;
}

}  // namespace

TlsDirectory decode_tls_directory(const ImageBuffer& image, std::uint64_t offset, bool pe32_plus) {
    if (pe32_plus) return decode<IMAGE_TLS_DIRECTORY64>(image.view<IMAGE_TLS_DIRECTORY64>(offset));
    return decode<IMAGE_TLS_DIRECTORY32>(image.view<IMAGE_TLS_DIRECTORY32>(offset));
}

std::optional<std::uint32_t> rva_of_address(std::uint64_t va, std::uint64_t image_base, bool pe32_plus) {
    if (!pe32_plus) return static_cast<std::uint32_t>(va - image_base);
    if (va < image_base || va - image_base > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(va - image_base);
}

TlsCallbackCursor::TlsCallbackCursor(const ImageBuffer& image, const RvaMap& map, const TlsDirectory& tls,
                                     std::uint64_t image_base, bool pe32_plus)
    : image_(image), pe32_plus_(pe32_plus) {
    if (tls.AddressOfCallBacks == 0) {
        done_ = true;
        return;
    }
    // An address with no RVA is in no section, not in the one its low 32
    // bits would name.
    const std::optional<std::uint32_t> rva = rva_of_address(tls.AddressOfCallBacks, image_base, pe32_plus);
    offset_ = rva ? map.to_offset(*rva) : 0;
    done_ = offset_ == 0;
}

std::optional<std::uint64_t> TlsCallbackCursor::next() {
    if (done_) return std::nullopt;
    std::uint64_t callback = 0;
    if (pe32_plus_) {
        callback = load_u64(image_.view<Address64>(offset_));
        offset_ += Address64::size;
    } else {
        callback = load_u32(image_.view<Address32>(offset_));
        offset_ += Address32::size;
    }
    if (callback == 0) {
        done_ = true;
        return std::nullopt;
    }
    return callback;
}

}  // namespace quillon
