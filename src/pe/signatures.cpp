/*
 * Walks the certificate table, gathers the digest algorithms its signatures use, and compares the
 * digest a signature signs with the one computed from the image. SignatureCursor feeds the
 * gathering, whose result ImageDigests keeps together with the digests themselves, so
 * compare_digest() calls that share one ImageDigests also share its work. A digest handed to
 * keep() before of() asks for it is not computed again.
 */
#include "pe/signatures.h"

#include <algorithm>

#include "image/failure.h"
#include "image/pe_format.h"
#include "pe/authenticode.h"

namespace quillon {
namespace {

// The digest algorithm of every signature walked; no certificate shown.
class AlgorithmCollector : public SignatureVisitor {
public:
    std::vector<DigestAlgorithm> found;

    void begin(const SignedData& signature, int) override {
        const std::optional<DigestAlgorithm> algorithm = digest_algorithm_of(signature.digest_algorithm_oid());
        // Nested signatures may repeat an algorithm; the search keeps each one once, in the order
        // met.
        if (algorithm && std::find(found.begin(), found.end(), *algorithm) == found.end()) found.push_back(*algorithm);
    }
    void signer(const SignerDetails&) override {}
    bool certificates() override { return false; }
    void certificate(const CertificateDetails&) override {}
    void end(bool) override {}
};

}  // namespace

std::optional<SignatureEntry> SignatureCursor::next() {
    const std::optional<Certificate> certificate = entries_.next();
    if (!certificate) return std::nullopt;
    SignatureEntry entry;
    entry.certificate = *certificate;
    // A length under 8 would make the subtraction for content_size wrap. The other test compares
    // with the room left, so no sum of offset and length can overflow.
    if (certificate->dwLength < pe::WinCertificateHeader::size || certificate->dwLength > end_ - certificate->offset) {
        entry.runs_past_table = true;
        return entry;
    }
    // An entry of another type comes back without signed_data, which callers pass over without
    // ending the walk.
    if (certificate->wCertificateType != win_cert_type_pkcs_signed_data) return entry;
    const std::uint64_t content_offset = certificate->offset + pe::WinCertificateHeader::size;
    const std::uint64_t content_size = certificate->dwLength - pe::WinCertificateHeader::size;
    const std::uint8_t* content = image_.bytes(content_offset, content_size);
    entry.signed_data = std::span<const std::uint8_t>(content, static_cast<std::size_t>(content_size));
    return entry;
}

std::optional<DigestAlgorithm> digest_algorithm_of(const std::string& oid) {
    if (oid == "1.2.840.113549.2.5") return DigestAlgorithm::md5;
    if (oid == "1.3.14.3.2.26") return DigestAlgorithm::sha1;
    if (oid == "2.16.840.1.101.3.4.2.1") return DigestAlgorithm::sha256;
    return std::nullopt;
}

std::vector<DigestAlgorithm> signed_digest_algorithms(const ImageBuffer& image, const OptionalHeader& header) {
    const DataDirectoryEntry& table = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    if (table.VirtualAddress == 0 || table.Size == 0) return {};
    // Declared outside the try so that the algorithms found before a failure are still returned.
    AlgorithmCollector collector;
    try {
        SignatureCursor entries(image, table.VirtualAddress, table.Size);
        while (const std::optional<SignatureEntry> entry = entries.next()) {
            if (entry->signed_data) walk_signature(*entry->signed_data, collector);
        }
    } catch (const RunFailure& failure) {
        // The table leaves the file: the report stops at the same entry.
        if (failure.kind != Failure::Offset) throw;
    }
    return collector.found;
}

const std::vector<DigestAlgorithm>& ImageDigests::wanted() {
    // The optional tells "not read yet" from "read, and none found", so an image without
    // signatures is not walked again.
    if (!wanted_) wanted_ = signed_digest_algorithms(image_, header_);
    return *wanted_;
}

void ImageDigests::keep(DigestAlgorithm algorithm, std::vector<unsigned char> digest) {
    computed_.insert_or_assign(algorithm, std::move(digest));
}

// The reference stays valid as other digests are added, since std::map does not move its elements;
// keep() for the same algorithm changes what it refers to.
const std::vector<unsigned char>& ImageDigests::of(DigestAlgorithm algorithm) {
    auto found = computed_.find(algorithm);
    if (found != computed_.end()) return found->second;
    // Every one the signatures need, in one pass.
    std::vector<DigestAlgorithm> missing{algorithm};
    // The algorithm asked for is already in the list, so it is skipped here. Asked for SHA-256
    // when the signatures use SHA-1 and SHA-256, an empty cache gives SHA-256, SHA-1.
    for (const DigestAlgorithm other : wanted()) {
        if (other != algorithm && !computed_.contains(other)) missing.push_back(other);
    }
    std::vector<std::vector<unsigned char>> digests = authenticode_digests(image_, offsets_, header_, missing);
    // Pairs by position: digests must come back in the order of `missing`.
    for (std::size_t i = 0; i < missing.size(); ++i) computed_.emplace(missing[i], std::move(digests[i]));
    return computed_.at(algorithm);
}

DigestComparison compare_digest(const SignedData& signature, ImageDigests& digests) {
    DigestComparison comparison;
    const std::optional<DigestAlgorithm> algorithm = digest_algorithm_of(signature.digest_algorithm_oid());
    // An OID outside the three known ones leaves the check at not_computed, distinct from a
    // mismatch.
    if (!algorithm) return comparison;
    comparison.computed = digests.of(*algorithm);
    comparison.check = comparison.computed == signature.signed_digest() ? DigestCheck::matches : DigestCheck::differs;
    return comparison;
}

}  // namespace quillon
