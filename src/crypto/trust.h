// A signer's signature and certificate chain checked against roots the user
// names: the signature verified with its certificate's key, the chain built
// from the certificates the signature carries to one of those roots, by the
// platform's verifier (libcrypto's X509_verify_cert on Linux, CryptoAPI's
// chain engine with an exclusive root store on Windows), at the time the
// signature was stamped. No system trust store is read and revocation is
// not checked.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "crypto/signature.h"

namespace quillon {

// The roots of a PEM bundle, read once for the whole run and shared by every
// file's report (read-only after loading).
class TrustRoots {
public:
    // The certificates of the PEM file at `path`; nothing, with `error` set,
    // when it cannot be read or holds no certificate.
    static std::optional<TrustRoots> load(const std::string& path, std::string& error);
    ~TrustRoots();
    TrustRoots(TrustRoots&&) noexcept;
    TrustRoots& operator=(TrustRoots&&) noexcept;
    TrustRoots(const TrustRoots&) = delete;
    TrustRoots& operator=(const TrustRoots&) = delete;

    struct Store;  // the backend's
    const Store& store() const { return *store_; }

private:
    TrustRoots() = default;
    std::unique_ptr<Store> store_;
};

// Why a chain is not trusted, in the order a verdict is chosen when several
// hold: the first that applies is the one given.
enum class ChainVerdict {
    trusted,
    no_certificate,     // the signer's certificate is not in the signature
    signature_invalid,  // the signer's signature does not verify with its certificate's key
    untrusted_root,     // no chain from it to one of the named roots
    bad_signature,      // a certificate of the chain is not signed by its issuer's key
    expired,            // a certificate of the chain had expired at the time
    not_yet_valid,      // a certificate of the chain was not yet valid at the time
    wrong_usage,        // a certificate of the chain names extended key usages without code signing
    invalid,            // the chain does not verify for another reason (a CA without the CA flag, ...)
    not_checked,        // a signer past the bound of chains checked in one signature
};

// The most signers of one signature whose chains are checked: each chain
// may look through every certificate of the signature, so that a signature
// of many signers and many certificates would cost their product. (A
// signature in use has one signer.)
inline constexpr std::size_t chains_per_signature_bound = 64;

// The largest certificate (DER) a chain is built with: a certificate is
// decoded whole for it, and libcrypto holds some 50 times the bytes of a name
// of many attributes. Certificates in use take a few KiB; a larger one is
// left out of the chain as one that does not decode.
inline constexpr std::size_t chain_certificate_size_bound = 128 * 1024;

// Where the time the chain is verified at comes from.
enum class ChainTimeSource { countersignature, timestamp, now };

struct ChainCheck {
    ChainVerdict verdict = ChainVerdict::invalid;
    CivilTime time;
    ChainTimeSource time_source = ChainTimeSource::now;
    // The root the chain ends at (trusted), or the certificate the verdict
    // names (expired, not yet valid, wrong usage, bad signature, invalid);
    // none for an untrusted root or a missing certificate.
    std::optional<DistinguishedName> certificate;
};

// The chains of one signature's signers. Its certificates are decoded once,
// when the first chain is checked, and held for the signature's other
// signers, so that many signers and many certificates never cost their
// product. `roots` and `signature` must outlive it.
class SignerChains {
public:
    SignerChains(const TrustRoots& roots, const SignedData& signature);
    ~SignerChains();
    SignerChains(const SignerChains&) = delete;
    SignerChains& operator=(const SignerChains&) = delete;

    // The signer's chain checked at the time its counter-signature or RFC
    // 3161 time stamp states (taken as stated: the stamp's own signer is not
    // verified), else at `now`.
    ChainCheck check(const SignerDetails& signer, std::time_t now);

    struct Certificates;  // the backend's

private:
    // The backend's: `result` holds the time to check at and its source.
    ChainCheck check_chain(const SignerDetails& signer, ChainCheck result);
    std::size_t checked_ = 0;
    const TrustRoots& roots_;
    const SignedData& signature_;
    std::unique_ptr<Certificates> certificates_;
};

// "trusted", "untrusted_root", ...: JSON's names.
const char* chain_verdict_name(ChainVerdict verdict);
// "counter-signature", "time stamp", "now".
const char* chain_time_source_text(ChainTimeSource source);
// "countersignature", "timestamp", "now": JSON's names.
const char* chain_time_source_name(ChainTimeSource source);

// Seconds since 1970 of a UTC civil time, and back.
std::time_t seconds_of(const CivilTime& time);
CivilTime civil_time_of(std::time_t seconds);

}  // namespace quillon
