// The Authenticode signatures of the certificate table: each
// PKCS_SIGNED_DATA entry decoded, with the ones nested in it, and the digest
// each signs compared with the one computed from the image. This checks the
// image's integrity against its signature; no chain is verified and no
// certificate is trusted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "crypto/digest.h"
#include "crypto/signature.h"
#include "image/image_buffer.h"
#include "pe/certificates.h"
#include "pe/headers.h"

namespace quillon {

inline constexpr std::uint16_t win_cert_type_pkcs_signed_data = 2;

struct SignatureEntry {
    Certificate certificate;
    // The signature's DER (bCertificate), for a PKCS_SIGNED_DATA entry that
    // lies whole in the table: walk_signature() decodes it.
    std::optional<std::span<const std::uint8_t>> signed_data;
    bool runs_past_table = false;  // dwLength under 8 or past the table's end: not read
};

// The entries of the certificate table in order. Their bytes are taken
// through ImageBuffer::view, so a table past the end of the file fails with
// the offset error like any other.
class SignatureCursor {
public:
    SignatureCursor(const ImageBuffer& image, std::uint64_t offset, std::uint32_t size)
        : image_(image), entries_(image, offset, size), end_(offset + size) {}
    std::optional<SignatureEntry> next();

private:
    const ImageBuffer& image_;
    CertificateCursor entries_;
    std::uint64_t end_;
};

// The digest algorithm an OID names, when the tool computes it.
std::optional<DigestAlgorithm> digest_algorithm_of(const std::string& oid);

// The algorithms the tool computes among those the signatures of the
// certificate table sign with, nested ones included, each once in the order
// met. Never fails: the entries are read as the report reads them, up to the
// first that leaves the file (where the report itself then stops); their
// certificates are not shown, only checked as reading a message checks them.
std::vector<DigestAlgorithm> signed_digest_algorithms(const ImageBuffer& image, const OptionalHeader& header);

// The image's Authenticode digests that the signatures' check needs. The
// first one asked for brings every one the signatures sign with, computed in
// one pass over the file, unless --hashes computed them in its own pass
// before and kept them here.
class ImageDigests {
public:
    ImageDigests(const ImageBuffer& image, const HeaderOffsets& offsets, const OptionalHeader& header)
        : image_(image), offsets_(offsets), header_(header) {}
    // signed_digest_algorithms(), read once.
    const std::vector<DigestAlgorithm>& wanted();
    // A digest computed elsewhere.
    void keep(DigestAlgorithm algorithm, std::vector<unsigned char> digest);
    const std::vector<unsigned char>& of(DigestAlgorithm algorithm);

private:
    const ImageBuffer& image_;
    HeaderOffsets offsets_;
    const OptionalHeader& header_;
    std::optional<std::vector<DigestAlgorithm>> wanted_;
    std::map<DigestAlgorithm, std::vector<unsigned char>> computed_;
};

// How the digest a signature signs compares with the image's.
enum class DigestCheck { matches, differs, not_computed };

struct DigestComparison {
    DigestCheck check = DigestCheck::not_computed;
    std::vector<unsigned char> computed;  // empty unless computed
};

DigestComparison compare_digest(const SignedData& signature, ImageDigests& digests);

}  // namespace quillon
