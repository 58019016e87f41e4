// The TLS directory (32- or 64-bit layout) and its callbacks: virtual
// addresses up to the zero entry, the code that runs before the entry point.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"
#include "image/rva_map.h"

namespace quillon {

struct TlsDirectory {
    std::uint64_t StartAddressOfRawData = 0;
    std::uint64_t EndAddressOfRawData = 0;
    std::uint64_t AddressOfIndex = 0;
    std::uint64_t AddressOfCallBacks = 0;
    std::uint32_t SizeOfZeroFill = 0;
    std::uint32_t Characteristics = 0;
};

TlsDirectory decode_tls_directory(const ImageBuffer& image, std::uint64_t offset, bool pe32_plus);

// The RVA of virtual address `va`: a 32-bit image's addresses wrap at 4 GiB,
// as its address space does; a 64-bit one's address below the image base or
// 4 GiB and more past it has none.
std::optional<std::uint32_t> rva_of_address(std::uint64_t va, std::uint64_t image_base, bool pe32_plus);

class TlsCallbackCursor {
public:
    // The callback array lies at AddressOfCallBacks less the image base;
    // when that lies in no section there is nothing to walk.
    TlsCallbackCursor(const ImageBuffer& image, const RvaMap& map, const TlsDirectory& tls, std::uint64_t image_base,
                      bool pe32_plus);
    // The next callback's virtual address; nothing at the zero entry. The
    // offset error where the array leaves the file without one.
    std::optional<std::uint64_t> next();

private:
    const ImageBuffer& image_;
    std::uint64_t offset_ = 0;
    bool pe32_plus_;
    bool done_ = false;
};

}  // namespace quillon
