// Chains through libcrypto: an X509_STORE holding only the named roots (no
// default paths are loaded), X509_verify_cert at the signing time
// (X509_VERIFY_PARAM_set_time), with every error of the chain collected by
// the verify callback so that the verdict is chosen by one order whatever
// order libcrypto meets them in. libcrypto 3.0 has no code-signing purpose:
// the extended key usage is checked here, on every certificate of the chain
// that names any, as CryptoAPI checks the usage asked for.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <vector>

#include "crypto/trust.h"

namespace quillon {
namespace {

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;
struct ContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

DistinguishedName subject_of(const X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509_NAME(X509_get_subject_name(certificate), &der);
    if (length <= 0) return {};
    DistinguishedName name = decode_name({der, static_cast<std::size_t>(length)});
    OPENSSL_free(der);
    return name;
}

ChainVerdict verdict_of(int error) {
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED: return ChainVerdict::untrusted_root;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return ChainVerdict::bad_signature;
        case X509_V_ERR_CERT_HAS_EXPIRED: return ChainVerdict::expired;
        case X509_V_ERR_CERT_NOT_YET_VALID: return ChainVerdict::not_yet_valid;
        case X509_V_ERR_INVALID_PURPOSE: return ChainVerdict::wrong_usage;
        default: return ChainVerdict::invalid;
    }
}

// The first verdict of the order ChainVerdict lists, with the certificate
// it was met at.
struct Findings {
    ChainVerdict verdict = ChainVerdict::trusted;
    CertificatePtr certificate;

    void add(ChainVerdict found, X509* at) {
        if (found == ChainVerdict::trusted || (verdict != ChainVerdict::trusted && verdict <= found)) return;
        verdict = found;
        if (at != nullptr) X509_up_ref(at);
        certificate.reset(at);
    }
};

// Goes on past every error, each one noted: the chain is built as far as it
// goes and every certificate of it checked.
int note_error(int ok, X509_STORE_CTX* context) {
    if (ok == 0) {
        auto* findings = static_cast<Findings*>(X509_STORE_CTX_get_app_data(context));
        findings->add(verdict_of(X509_STORE_CTX_get_error(context)), X509_STORE_CTX_get_current_cert(context));
    }
    return 1;
}

bool allows_code_signing(X509* certificate) {
    // (X509_get_extension_flags caches the extensions first.)
    if ((X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) == 0) return true;
    return (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) != 0;
}

CertificatePtr certificate_from(std::span<const unsigned char> der) {
    if (der.empty() || der.size() > chain_certificate_size_bound) return nullptr;
    const unsigned char* p = der.data();
    return CertificatePtr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace

struct TrustRoots::Store {
    std::unique_ptr<X509_STORE, StoreFree> store;
};

std::optional<TrustRoots> TrustRoots::load(const std::string& path, std::string& error) {
    const std::unique_ptr<BIO, BioFree> file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        ERR_clear_error();
        error = "cannot be read";
        return std::nullopt;
    }
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store) throw std::bad_alloc();
    unsigned count = 0;
    while (const CertificatePtr certificate{PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)}) {
        if (X509_STORE_add_cert(store.get(), certificate.get()) != 1) {
            // The same root twice is one root.
            ERR_clear_error();
        }
        ++count;
    }
    // The end of the file reads as "no start line"; anything else is an
    // error in a certificate's PEM or DER.
    const unsigned long last = ERR_peek_last_error();
    ERR_clear_error();
    if (last != 0 && !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE)) {
        error = "holds a certificate that does not read";
        return std::nullopt;
    }
    if (count == 0) {
        error = "holds no PEM certificate";
        return std::nullopt;
    }
    TrustRoots roots;
    roots.store_ = std::make_unique<Store>(Store{std::move(store)});
    return roots;
}

TrustRoots::~TrustRoots() = default;
TrustRoots::TrustRoots(TrustRoots&&) noexcept = default;
TrustRoots& TrustRoots::operator=(TrustRoots&&) noexcept = default;

// Every certificate of the signature that decodes, in its order, by its
// position there (null where one does not decode).
struct SignerChains::Certificates {
    std::unique_ptr<STACK_OF(X509), StackFree> all;
    std::vector<X509*> by_index;
};

SignerChains::SignerChains(const TrustRoots& roots, const SignedData& signature)
    : roots_(roots), signature_(signature) {}

SignerChains::~SignerChains() = default;

ChainCheck SignerChains::check_chain(const SignerDetails& signer, ChainCheck result) {
    if (!certificates_) {
        certificates_ = std::make_unique<Certificates>();
        certificates_->all.reset(sk_X509_new_null());
        if (!certificates_->all) throw std::bad_alloc();
        signature_.for_each_encoded_certificate([&](std::span<const unsigned char> der) {
            CertificatePtr certificate = certificate_from(der);
            X509* held = certificate.get();
            if (held != nullptr) {
                if (sk_X509_push(certificates_->all.get(), held) <= 0) throw std::bad_alloc();
                certificate.release();
            }
            certificates_->by_index.push_back(held);
        });
        ERR_clear_error();
    }
    if (!signer.certificate_index || *signer.certificate_index >= certificates_->by_index.size() ||
        certificates_->by_index[*signer.certificate_index] == nullptr) {
        result.verdict = ChainVerdict::no_certificate;
        return result;
    }
    X509* leaf = certificates_->by_index[*signer.certificate_index];
    unsigned char* leaf_der = nullptr;
    const int leaf_size = i2d_X509(leaf, &leaf_der);
    const bool signature_verifies =
        leaf_size > 0 && signature_.signer_signature_verifies(signer, {leaf_der, static_cast<std::size_t>(leaf_size)});
    OPENSSL_free(leaf_der);

    const std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), roots_.store().store.get(), leaf, certificates_->all.get()) != 1) {
        throw std::bad_alloc();
    }
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context.get()), seconds_of(result.time));
    Findings findings;
    if (!signature_verifies) findings.add(ChainVerdict::signature_invalid, leaf);
    X509_STORE_CTX_set_app_data(context.get(), &findings);
    X509_STORE_CTX_set_verify_cb(context.get(), note_error);
    const int verified = X509_verify_cert(context.get());
    if (verified <= 0 && findings.verdict == ChainVerdict::trusted) findings.add(ChainVerdict::invalid, leaf);
    const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
        X509* certificate = sk_X509_value(chain, i);
        if (!allows_code_signing(certificate)) findings.add(ChainVerdict::wrong_usage, certificate);
    }
    ERR_clear_error();
    result.verdict = findings.verdict;
    if (result.verdict == ChainVerdict::trusted) {
        if (chain != nullptr && sk_X509_num(chain) > 0)
            result.certificate = subject_of(sk_X509_value(chain, sk_X509_num(chain) - 1));
    } else if (findings.certificate && result.verdict != ChainVerdict::untrusted_root) {
        // (Where a chain stops short of the roots says nothing the verdict does not.)
        result.certificate = subject_of(findings.certificate.get());
    }
    return result;
}

}  // namespace quillon
