// Authenticode signatures: a PKCS#7 SignedData from the certificate table,
// decoded by the platform's crypto library (libcrypto on Linux, CryptoAPI on
// Windows) into plain values that both builds format the same way. Nothing
// here verifies a chain or trusts a certificate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon {

// One attribute of a distinguished name: its type as a dotted OID, its
// value as the certificate gives it, in UTF-8 where the string type allows,
// and the position of its RDN in the name (the attributes of a multi-valued
// RDN share one).
struct NameAttribute {
    std::string oid;
    std::string value;
    std::uint32_t rdn = 0;
};
// The most bytes of DER a distinguished name may take to be decoded, in
// either build: names in use take well under 1 KiB.
inline constexpr std::size_t name_size_bound = 64 * 1024;

// A name's attributes in the certificate's order. A name whose DER passes
// name_size_bound is not decoded (libcrypto holds some 200 bytes for each
// attribute of a name, one of which can take 11): its size is kept instead.
struct DistinguishedName {
    std::vector<NameAttribute> attributes;
    std::size_t too_large = 0;
};

// A certificate's serial number: the integer's magnitude, big-endian,
// without leading zero bytes (one zero byte for zero).
struct SerialNumber {
    std::vector<unsigned char> magnitude;
    bool negative = false;
};

// A UTC time of day as the certificate or attribute states it.
struct CivilTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct CertificateDetails {
    // False for a certificate the backend cannot read although the message
    // holds it (CryptoAPI reads the message and each certificate apart; in a
    // message libcrypto reads, every certificate reads); the rest is then empty.
    bool decoded = true;
    DistinguishedName subject;
    DistinguishedName issuer;
    SerialNumber serial;
    std::optional<CivilTime> not_before;
    std::optional<CivilTime> not_after;
};

struct SignerDetails {
    DistinguishedName issuer;
    SerialNumber serial;
    // The subject of the first certificate of the SignedData whose issuer and
    // serial number are the signer's (as encoded), and that certificate's
    // position among them; both empty when the signature does not carry it.
    std::optional<DistinguishedName> subject;
    std::optional<std::size_t> certificate_index;
    // Its position among the signers, and (libcrypto's build, which reads
    // it in place) its SignerInfo as encoded: what
    // SignedData::signer_signature_verifies() finds it by.
    std::size_t index = 0;
    std::span<const unsigned char> encoded;
    std::optional<CivilTime> signing_time;           // authenticated attribute 1.2.840.113549.1.9.5
    std::optional<CivilTime> countersignature_time;  // the signing time of a 1.2.840.113549.1.9.6 counter-signer
    std::optional<CivilTime> timestamp_time;         // genTime of an RFC 3161 token (1.3.6.1.4.1.311.3.3.1)
    // Each value of the unauthenticated attribute 1.3.6.1.4.1.311.2.4.1: a
    // whole signature (ContentInfo) nested in this one, still encoded.
    std::vector<std::vector<unsigned char>> nested;
};

// One SignedData as the platform backend decodes it: its content at once,
// its signers and certificates one at a time as they are visited, so that a
// signature carrying thousands of certificates never holds more than one of
// them decoded. Never throws for what the bytes hold; the bytes must outlive
// it (it reads its signers and certificates from them as they are visited).
class SignedData {
public:
    explicit SignedData(std::span<const unsigned char> der);
    ~SignedData();
    SignedData(SignedData&&) noexcept;
    SignedData& operator=(SignedData&&) noexcept;
    SignedData(const SignedData&) = delete;
    SignedData& operator=(const SignedData&) = delete;

    // Empty when the SignedData was read; otherwise what could not be. A
    // message that is no SignedData has no signers and no certificates.
    const std::string& error() const { return error_; }
    const std::string& digest_algorithm_oid() const {
        return digest_algorithm_oid_;
    }  // of SpcIndirectDataContent's DigestInfo
    const std::vector<unsigned char>& signed_digest() const { return signed_digest_; }

    // Each signer in order, decoded for the call, with the subject of its
    // certificate: the signers' identifiers are gathered first and then each
    // certificate is read once, so that many signers and many certificates
    // never cost their product.
    void for_each_signer(const std::function<void(SignerDetails&)>& visit) const;
    // Each element of the certificates in order, decoded for the call.
    void for_each_certificate(const std::function<void(const CertificateDetails&)>& visit) const;
    // Each element of the certificates in order as it is encoded, undecoded.
    void for_each_encoded_certificate(const std::function<void(std::span<const unsigned char>)>& visit) const;

    // Whether the signer's signature verifies with the public key of
    // `certificate` (DER): over its authenticated attributes, whose
    // messageDigest must be the digest of the content, or over the content
    // where it has none. Never throws for what the bytes hold.
    bool signer_signature_verifies(const SignerDetails& signer, std::span<const unsigned char> certificate) const;

    struct Message;  // the backend's

private:
    std::string error_;
    std::string digest_algorithm_oid_;
    std::vector<unsigned char> signed_digest_;
    std::unique_ptr<Message> message_;
};

inline constexpr int signature_nesting_limit = 4;

// What walk_signature() shows, in the report's order: for each signature its
// content, signers and certificates, then the signatures nested in it, each
// walked the same way, then its end.
class SignatureVisitor {
public:
    virtual ~SignatureVisitor() = default;
    // A signature's content; `level` is 0 for the outermost.
    virtual void begin(const SignedData& signature, int level) = 0;
    virtual void signer(const SignerDetails& signer) = 0;
    // After the last signer. False: the certificates are not decoded at all.
    virtual bool certificates() { return true; }
    virtual void certificate(const CertificateDetails& certificate) = 0;
    virtual void nested() {}  // after the last certificate, before the nested signatures
    // After the nested signatures; `nesting_cut` when some lie below the
    // depth bound and were not decoded.
    virtual void end(bool nesting_cut) = 0;
};

// Walks the signature in `der` and those nested in it down to `max_depth`
// levels. A level's certificates are freed before its nested signatures are
// decoded, and each nested encoding once it is walked.
void walk_signature(std::span<const unsigned char> der, SignatureVisitor& visitor,
                    int max_depth = signature_nesting_limit);

// A Name as encoded (DER), decoded as the signature's names are.
DistinguishedName decode_name(std::span<const unsigned char> der);

// "SHA-256" and the like for the digest OIDs Authenticode uses, or nullptr.
const char* digest_oid_name(const std::string& oid);

}  // namespace quillon
