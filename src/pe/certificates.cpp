#include "pe/certificates.h"

#include "image/field.h"

namespace quillon {
namespace {

// WIN_CERTIFICATE up to bCertificate, the certificate's bytes.
struct WinCertificateHeader : Record<8> {
    using dwLength = Field<std::uint32_t, 0>;
    using wRevision = Field<std::uint16_t, 4>;
    using wCertificateType = Field<std::uint16_t, 6>;
    using all_fields = FieldList<dwLength, wRevision, wCertificateType>;
};
static_assert(fields_tile<WinCertificateHeader>());

}  // namespace

const char* certificate_revision_name(std::uint16_t revision) {
    switch (revision) {
        case 0x0100: return "1.0";
        case 0x0200: return "2.0";
        default: return nullptr;
    }
}

const char* certificate_type_name(std::uint16_t type) {
    switch (type) {
        case 1: return "X509";
        case 2: return "PKCS_SIGNED_DATA";
        case 3: return "RESERVED_1";
        case 4: return "TS_STACK_SIGNED";
        default: return nullptr;
    }
}

std::optional<Certificate> CertificateCursor::next() {
    if (offset_ >= end_ || end_ - offset_ < WinCertificateHeader::size) return std::nullopt;
    const std::uint8_t* header = image_.view<WinCertificateHeader>(offset_);
    Certificate certificate;
    certificate.offset = offset_;
    certificate.dwLength = load<WinCertificateHeader::dwLength>(header);
    certificate.wRevision = load<WinCertificateHeader::wRevision>(header);
    certificate.wCertificateType = load<WinCertificateHeader::wCertificateType>(header);
    if (certificate.dwLength < WinCertificateHeader::size || certificate.dwLength > end_ - offset_) {
        offset_ = end_;  // shown, but nothing after it can be found
        return certificate;
    }
    // The next entry starts at the next multiple of 8.
    offset_ += (std::uint64_t{certificate.dwLength} + 7) / 8 * 8;
    return certificate;
}

}  // namespace quillon
