// Digests through CNG (bcrypt.dll), which every supported Windows has.
#include <windows.h>  // before the headers below, which need its types

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "crypto/digest.h"

namespace quillon {

// Holds both CNG handles. The hash goes before the provider it was created from, and the null
// tests cover a constructor that failed before either was opened.
struct Digest::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

namespace {

const wchar_t* cng_algorithm(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::md5: return BCRYPT_MD5_ALGORITHM;
        case DigestAlgorithm::sha1: return BCRYPT_SHA1_ALGORITHM;
        case DigestAlgorithm::sha256: return BCRYPT_SHA256_ALGORITHM;
    }
    return nullptr;
}

// NTSTATUS failures are negative, so zero and positive informational codes both count as success.
bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Digest::Digest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
    // The order matters: the hash is created from the handle the first call fills in, and || skips
    // the second call if the first fails. The null buffer with size 0 leaves the hash object's
    // memory to CNG. On a throw, state_ releases whatever was opened.
    if (!succeeded(BCryptOpenAlgorithmProvider(&state_->algorithm, cng_algorithm(algorithm), nullptr, 0)) ||
        !succeeded(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("CNG cannot start a digest");
    }
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::span<const unsigned char> bytes) {
    // BCryptHashData takes a 32-bit length: feed large spans in pieces.
    constexpr std::size_t piece = 1u << 30;
    // A span of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB; an empty one makes no call at all.
    for (std::size_t done = 0; done < bytes.size(); done += piece) {
        const std::size_t size = std::min(piece, bytes.size() - done);
        if (!succeeded(
                BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data() + done), static_cast<ULONG>(size), 0))) {
            throw std::runtime_error("CNG cannot update a digest");
        }
    }
}

std::vector<unsigned char> Digest::finish() {
    DWORD length = 0;
    ULONG written = 0;
    // BCryptFinishHash() wants a buffer of exactly the digest's length, so the hash itself is
    // asked for it: 16 bytes for MD5, 20 for SHA-1, 32 for SHA-256.
    if (!succeeded(BCryptGetProperty(state_->hash, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length,
                                     &written, 0))) {
        throw std::runtime_error("CNG cannot size a digest");
    }
    std::vector<unsigned char> result(length);
    if (!succeeded(BCryptFinishHash(state_->hash, result.data(), length, 0))) {
        throw std::runtime_error("CNG cannot finish a digest");
    }
    return result;
}

}  // namespace quillon
