// Digests through libcrypto's EVP interface.
#include <openssl/evp.h>

#include <stdexcept>

#include "crypto/digest.h"

namespace quillon {

// Owns the context. EVP_MD_CTX_free() accepts null, so a State whose context could not be made is
// still destroyed cleanly.
struct Digest::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

namespace {

const EVP_MD* evp_digest(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::md5: return EVP_md5();
        case DigestAlgorithm::sha1: return EVP_sha1();
        case DigestAlgorithm::sha256: return EVP_sha256();
    }
    return nullptr;
}

}  // namespace

Digest::Digest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    // If this throws, ~Digest() does not run, but state_ is already constructed and its
    // destruction frees the context.
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, evp_digest(algorithm), nullptr) != 1) {
        throw std::runtime_error("libcrypto cannot start a digest");
    }
}

// Defaulted here because unique_ptr can only delete State where it is a complete type. A
// moved-from Digest has a null state_ and must not be updated or finished.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::span<const unsigned char> bytes) {
    if (!bytes.empty() && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("libcrypto cannot update a digest");
    }
}

std::vector<unsigned char> Digest::finish() {
    // Room for the longest digest libcrypto gives, cut below to what was written: 32 bytes for
    // SHA-256.
    std::vector<unsigned char> result(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    if (EVP_DigestFinal_ex(state_->context, result.data(), &size) != 1) {
        throw std::runtime_error("libcrypto cannot finish a digest");
    }
    result.resize(size);
    return result;
}

}  // namespace quillon
