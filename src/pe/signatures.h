// The Authenticode signatures of the certificate table: each
// PKCS_SIGNED_DATA entry decoded, with the ones nested in it, and the digest
// each signs compared with the one computed from the image. This checks the
// image's integrity against its signature; no chain is verified and no
// certificate is trusted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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
    // Decoded for a PKCS_SIGNED_DATA entry that lies whole in the table.
    std::optional<Signature> signature;
    bool runs_past_table = false;  // dwLength under 8 or past the table's end: not read
};

// The entries of the certificate table in order, each PKCS_SIGNED_DATA one
// decoded. Its bytes are taken through ImageBuffer::view, so a table past
// the end of the file fails with the offset error like any other.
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

// The image's Authenticode digests, each computed once, when first asked.
class ImageDigests {
public:
    ImageDigests(const ImageBuffer& image, const HeaderOffsets& offsets, const OptionalHeader& header)
        : image_(image), offsets_(offsets), header_(header) {}
    const std::vector<unsigned char>& of(DigestAlgorithm algorithm);

private:
    const ImageBuffer& image_;
    HeaderOffsets offsets_;
    const OptionalHeader& header_;
    std::map<DigestAlgorithm, std::vector<unsigned char>> computed_;
};

// How the digest a signature signs compares with the image's.
enum class DigestCheck { matches, differs, not_computed };

struct DigestComparison {
    DigestCheck check = DigestCheck::not_computed;
    std::vector<unsigned char> computed;  // empty unless computed
};

DigestComparison compare_digest(const SignedDataDetails& details, ImageDigests& digests);

}  // namespace quillon
