// Message digests from the platform's crypto library (libcrypto on Linux,
// CNG's BCrypt on Windows): the tool never carries a hash of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/hex.h"  // hex_text, for the digests

namespace quillon {

enum class DigestAlgorithm { md5, sha1, sha256 };

// "MD5", "SHA-1", "SHA-256".
const char* digest_algorithm_name(DigestAlgorithm algorithm);

// One running digest. The library's failures (which only a broken
// installation gives) throw std::runtime_error.
class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(std::span<const unsigned char> bytes);
    // The digest of everything updated so far; the object is spent after it.
    std::vector<unsigned char> finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// One call for bytes at hand.
std::vector<unsigned char> digest_of(DigestAlgorithm algorithm, std::span<const unsigned char> bytes);

// The bytes of a view of the file, for the functions above.
inline std::span<const unsigned char> bytes_of(std::string_view bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

}  // namespace quillon
