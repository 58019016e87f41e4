// The certificate table: WIN_CERTIFICATE entries at a file offset (the
// loader never maps it), each 8-byte aligned after the one before. The
// signatures inside are not decoded here.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"

namespace quillon {

struct Certificate {
    std::uint64_t offset = 0;
    std::uint32_t dwLength = 0;
    std::uint16_t wRevision = 0;
    std::uint16_t wCertificateType = 0;
};

const char* certificate_revision_name(std::uint16_t revision);
const char* certificate_type_name(std::uint16_t type);

class CertificateCursor {
public:
    CertificateCursor(const ImageBuffer& image, std::uint64_t offset, std::uint32_t size)
        : image_(image), offset_(offset), end_(offset + size) {}
    // The next entry inside the table; one whose length is under 8 or runs
    // past the table's end is the last.
    std::optional<Certificate> next();

private:
    const ImageBuffer& image_;
    std::uint64_t offset_;
    std::uint64_t end_;
};

}  // namespace quillon
