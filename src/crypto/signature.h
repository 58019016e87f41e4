// Authenticode signatures: a PKCS#7 SignedData from the certificate table,
// decoded by the platform's crypto library (libcrypto on Linux, CryptoAPI on
// Windows) into plain values that both builds format the same way. Nothing
// here verifies a chain or trusts a certificate.
#pragma once

#include <cstdint>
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
using DistinguishedName = std::vector<NameAttribute>;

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
    DistinguishedName subject;
    DistinguishedName issuer;
    SerialNumber serial;
    std::optional<CivilTime> not_before;
    std::optional<CivilTime> not_after;
};

struct SignerDetails {
    DistinguishedName issuer;
    SerialNumber serial;
    std::optional<CivilTime> signing_time;           // authenticated attribute 1.2.840.113549.1.9.5
    std::optional<CivilTime> countersignature_time;  // the signing time of a 1.2.840.113549.1.9.6 counter-signer
    std::optional<CivilTime> timestamp_time;         // genTime of an RFC 3161 token (1.3.6.1.4.1.311.3.3.1)
    // Each value of the unauthenticated attribute 1.3.6.1.4.1.311.2.4.1: a
    // whole signature (ContentInfo) nested in this one, still encoded.
    std::vector<std::vector<unsigned char>> nested;
};

// What one backend decodes of one SignedData. `error` is empty when it was
// read; otherwise it says what could not be, and the rest holds what was
// read before.
struct SignedDataDetails {
    std::string error;
    std::string digest_algorithm_oid;  // of SpcIndirectDataContent's DigestInfo
    std::vector<unsigned char> signed_digest;
    std::vector<CertificateDetails> certificates;
    std::vector<SignerDetails> signers;
};

// The platform backend: the DER of a ContentInfo holding an Authenticode
// SignedData. Never throws for what the bytes hold.
SignedDataDetails decode_signed_data(std::span<const unsigned char> der);

// A signature with the ones nested in it, decoded down to `max_depth` levels.
struct Signature {
    SignedDataDetails details;
    std::vector<Signature> nested;
    bool nesting_cut = false;  // nested signatures below the depth bound, not decoded
};

inline constexpr int signature_nesting_limit = 4;

Signature decode_signature(std::span<const unsigned char> der, int max_depth = signature_nesting_limit);

// "SHA-256" and the like for the digest OIDs Authenticode uses, or nullptr.
const char* digest_oid_name(const std::string& oid);

}  // namespace quillon
