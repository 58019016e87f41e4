// Chains through CryptoAPI: a chain engine whose exclusive root store holds
// only the named roots (so that neither the system's roots nor its
// intermediates take part), CertGetCertificateChain at the signing time with
// code signing as the usage asked for, revocation not asked for. The
// verdict is chosen from the chain's error flags by the same order as the
// libcrypto build's.
#include <windows.h>  // before the headers below, which need its types

#include <wincrypt.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "crypto/trust.h"

namespace quillon {
namespace {

constexpr DWORD encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct StoreClose {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
using StoreHandle = std::unique_ptr<void, StoreClose>;

struct EngineFree {
    void operator()(void* engine) const { CertFreeCertificateChainEngine(engine); }
};
struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
struct ContextFree {
    void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};
using ContextPtr = std::unique_ptr<const CERT_CONTEXT, ContextFree>;

StoreHandle memory_store() {
    StoreHandle store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store) throw std::bad_alloc();
    return store;
}

DistinguishedName subject_of(const CERT_CONTEXT* certificate) {
    const CERT_NAME_BLOB& name = certificate->pCertInfo->Subject;
    return decode_name({name.pbData, name.cbData});
}

FILETIME filetime_of(std::time_t seconds) {
    // 100-nanosecond intervals since 1601-01-01.
    const unsigned long long ticks = (static_cast<unsigned long long>(seconds) + 11644473600ull) * 10000000ull;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// An extended key usage extension that leaves out code signing (none at all
// allows every usage), as libcrypto's build checks it.
bool allows_code_signing(const CERT_CONTEXT* certificate) {
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size)) return true;
    std::vector<BYTE> bytes(size);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(bytes.data());
    if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) return true;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        if (std::string_view(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_CODE_SIGNING) return true;
    }
    return false;
}

}  // namespace

// The roots and an engine whose exclusive roots they are, made once and
// shared by every file's report (a chain engine serves several threads).
struct TrustRoots::Store {
    StoreHandle roots;
    std::unique_ptr<void, EngineFree> engine;
};

std::optional<TrustRoots> TrustRoots::load(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot be read";
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    if (file.bad()) {
        error = "cannot be read";
        return std::nullopt;
    }
    StoreHandle store = memory_store();
    unsigned count = 0;
    // Each "CERTIFICATE" block, as libcrypto's PEM reader takes them; other
    // blocks (keys, requests) are passed over.
    static constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view end = "-----END CERTIFICATE-----";
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
        const std::size_t body = at + begin.size();
        const std::size_t stop = text.find(end, body);
        if (stop == std::string::npos || stop - body > MAXDWORD) {
            error = "holds a certificate that does not read";
            return std::nullopt;
        }
        DWORD size = 0;
        const DWORD length = static_cast<DWORD>(stop - body);
        std::vector<BYTE> der;
        if (CryptStringToBinaryA(text.data() + body, length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) {
            der.resize(size);
            if (!CryptStringToBinaryA(text.data() + body, length, CRYPT_STRING_BASE64, der.data(), &size, nullptr,
                                      nullptr)) {
                der.clear();
            }
        }
        if (der.empty() || !CertAddEncodedCertificateToStore(store.get(), encoding, der.data(), size,
                                                             CERT_STORE_ADD_USE_EXISTING, nullptr)) {
            error = "holds a certificate that does not read";
            return std::nullopt;
        }
        ++count;
        at = stop + end.size();
    }
    if (count == 0) {
        error = "holds no PEM certificate";
        return std::nullopt;
    }
    CERT_CHAIN_ENGINE_CONFIG config{};
    // The size up to hExclusiveRoot's pair, which every version that knows
    // it takes (Wine's crypt32 refuses the larger one of later headers).
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
    config.hExclusiveRoot = store.get();
    HCERTCHAINENGINE engine = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &engine)) {
        error = "cannot serve as the roots of a chain engine";
        return std::nullopt;
    }
    TrustRoots roots;
    roots.store_ = std::make_unique<Store>(Store{std::move(store), std::unique_ptr<void, EngineFree>(engine)});
    return roots;
}

TrustRoots::~TrustRoots() = default;
TrustRoots::TrustRoots(TrustRoots&&) noexcept = default;
TrustRoots& TrustRoots::operator=(TrustRoots&&) noexcept = default;

// The signature's certificates in a store of their own, by their position
// (null where one does not decode).
struct SignerChains::Certificates {
    StoreHandle store;
    std::vector<ContextPtr> by_index;
};

SignerChains::SignerChains(const TrustRoots& roots, const SignedData& signature)
    : roots_(roots), signature_(signature) {}

SignerChains::~SignerChains() = default;

ChainCheck SignerChains::check_chain(const SignerDetails& signer, ChainCheck result) {
    if (!certificates_) {
        auto held = std::make_unique<Certificates>();
        held->store = memory_store();
        signature_.for_each_encoded_certificate([&](std::span<const unsigned char> der) {
            const CERT_CONTEXT* added = nullptr;
            if (!der.empty() && der.size() <= chain_certificate_size_bound) {
                CertAddEncodedCertificateToStore(held->store.get(), encoding, der.data(),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, &added);
            }
            held->by_index.emplace_back(added);
        });
        certificates_ = std::move(held);
    }
    if (!signer.certificate_index || *signer.certificate_index >= certificates_->by_index.size() ||
        !certificates_->by_index[*signer.certificate_index]) {
        result.verdict = ChainVerdict::no_certificate;
        return result;
    }
    const CERT_CONTEXT* leaf = certificates_->by_index[*signer.certificate_index].get();

    LPSTR code_signing[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = code_signing;
    FILETIME time = filetime_of(seconds_of(result.time));
    const CERT_CHAIN_CONTEXT* built = nullptr;
    if (!CertGetCertificateChain(roots_.store().engine.get(), leaf, &time, certificates_->store.get(), &parameters, 0,
                                 nullptr, &built)) {
        result.verdict = ChainVerdict::invalid;
        result.certificate = subject_of(leaf);
        return result;
    }
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(built);

    // The first verdict of the order ChainVerdict lists, with the
    // certificate it was met at.
    ChainVerdict verdict = ChainVerdict::trusted;
    const CERT_CONTEXT* named = nullptr;
    const auto add = [&](ChainVerdict found, const CERT_CONTEXT* at) {
        if (verdict != ChainVerdict::trusted && verdict <= found) return;
        verdict = found;
        named = at;
    };
    if (!signature_.signer_signature_verifies(signer, {leaf->pbCertEncoded, leaf->cbCertEncoded})) {
        add(ChainVerdict::signature_invalid, leaf);
    }
    // Revocation is not asked for; what it would set is no verdict.
    constexpr DWORD not_checked =
        CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION | CERT_TRUST_IS_REVOKED;
    const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
    for (DWORD i = 0; simple != nullptr && i < simple->cElement; ++i) {
        const CERT_CHAIN_ELEMENT& element = *simple->rgpElement[i];
        const CERT_CONTEXT* certificate = element.pCertContext;
        const DWORD errors = element.TrustStatus.dwErrorStatus & ~not_checked;
        if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) {
            add(ChainVerdict::untrusted_root, certificate);
        }
        if (errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) add(ChainVerdict::bad_signature, certificate);
        if (errors & CERT_TRUST_IS_NOT_TIME_VALID) {
            // CryptoAPI does not say which end was passed.
            const LONG before = CompareFileTime(&time, &certificate->pCertInfo->NotBefore);
            add(before < 0 ? ChainVerdict::not_yet_valid : ChainVerdict::expired, certificate);
        }
        if (!allows_code_signing(certificate)) add(ChainVerdict::wrong_usage, certificate);
        constexpr DWORD reported = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                                   CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_NOT_TIME_VALID |
                                   CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE;
        if (errors & ~reported) add(ChainVerdict::invalid, certificate);
    }
    const DWORD chain_errors = chain->TrustStatus.dwErrorStatus & ~not_checked;
    if (chain_errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) {
        add(ChainVerdict::untrusted_root, nullptr);
    }
    if (verdict == ChainVerdict::trusted && chain_errors != 0) add(ChainVerdict::invalid, leaf);

    result.verdict = verdict;
    if (verdict == ChainVerdict::trusted) {
        if (simple != nullptr && simple->cElement > 0) {
            result.certificate = subject_of(simple->rgpElement[simple->cElement - 1]->pCertContext);
        }
    } else if (named != nullptr && verdict != ChainVerdict::untrusted_root) {
        result.certificate = subject_of(named);
    }
    return result;
}

}  // namespace quillon
