/*
 * Names each algorithm for print and hashes a span in one go, taking a Digest through
 * construction, a single update and finish, which spends it.
 */
#include "crypto/digest.h"

namespace quillon {

const char* digest_algorithm_name(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::md5: return "MD5";
        case DigestAlgorithm::sha1: return "SHA-1";
        case DigestAlgorithm::sha256: return "SHA-256";
    }
    return "?";
}

std::vector<unsigned char> digest_of(DigestAlgorithm algorithm, std::span<const unsigned char> bytes) {
    Digest digest(algorithm);
    digest.update(bytes);
    return digest.finish();
}

}  // namespace quillon
