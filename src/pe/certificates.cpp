/*
 * Walks the certificate table entry by entry, reading each header and using its length to find the
 * next, and gives names to the revision and type codes. A name is null for an unlisted code, so
 * callers must test it.
 */
#include "pe/certificates.h"

#include "image/pe_format.h"

namespace quillon {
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
    using Header = pe::WinCertificateHeader;
    // The first test also protects the unsigned subtraction: rounding up can leave offset_ beyond
    // end_. With 13 bytes left and dwLength 13, the step is 16, which is 3 past the end.
    if (offset_ >= end_ || end_ - offset_ < Header::size) return std::nullopt;
    const std::uint8_t* header = image_.view<Header>(offset_);
    Certificate certificate;
    certificate.offset = offset_;
    certificate.dwLength = load<Header::dwLength>(header);
    certificate.wRevision = load<Header::wRevision>(header);
    certificate.wCertificateType = load<Header::wCertificateType>(header);
    if (certificate.dwLength < Header::size || certificate.dwLength > end_ - offset_) {
        offset_ = end_;  // shown, but nothing after it can be found
        return certificate;
    }
    // The next entry starts at the next multiple of 8.
    offset_ += (std::uint64_t{certificate.dwLength} + 7) / 8 * 8;
    return certificate;
}

}  // namespace quillon
