#include "pe/signatures.h"

#include "pe/authenticode.h"

namespace quillon {
namespace {

struct CertificateByte {
    static constexpr std::uint64_t size = 1;
};

// WIN_CERTIFICATE's dwLength, wRevision and wCertificateType before bCertificate.
constexpr std::uint64_t win_certificate_header_size = 8;

}  // namespace

std::optional<SignatureEntry> SignatureCursor::next() {
    const std::optional<Certificate> certificate = entries_.next();
    if (!certificate) return std::nullopt;
    SignatureEntry entry;
    entry.certificate = *certificate;
    if (certificate->dwLength < win_certificate_header_size || certificate->dwLength > end_ - certificate->offset) {
        entry.runs_past_table = true;
        return entry;
    }
    if (certificate->wCertificateType != win_cert_type_pkcs_signed_data) return entry;
    const std::uint64_t content_offset = certificate->offset + win_certificate_header_size;
    const std::uint64_t content_size = certificate->dwLength - win_certificate_header_size;
    const std::uint8_t* content = image_.view<CertificateByte>(content_offset, content_size);
    entry.signature = decode_signature({content, static_cast<std::size_t>(content_size)});
    return entry;
}

std::optional<DigestAlgorithm> digest_algorithm_of(const std::string& oid) {
    if (oid == "1.2.840.113549.2.5") return DigestAlgorithm::md5;
    if (oid == "1.3.14.3.2.26") return DigestAlgorithm::sha1;
    if (oid == "2.16.840.1.101.3.4.2.1") return DigestAlgorithm::sha256;
    return std::nullopt;
}

const std::vector<unsigned char>& ImageDigests::of(DigestAlgorithm algorithm) {
    auto found = computed_.find(algorithm);
    if (found == computed_.end()) {
        found = computed_.emplace(algorithm, authenticode_digest(image_, offsets_, header_, algorithm)).first;
    }
    return found->second;
}

DigestComparison compare_digest(const SignedDataDetails& details, ImageDigests& digests) {
    DigestComparison comparison;
    const std::optional<DigestAlgorithm> algorithm = digest_algorithm_of(details.digest_algorithm_oid);
    if (!algorithm) return comparison;
    comparison.computed = digests.of(*algorithm);
    comparison.check = comparison.computed == details.signed_digest ? DigestCheck::matches : DigestCheck::differs;
    return comparison;
}

}  // namespace quillon
