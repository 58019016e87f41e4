#include "crypto/signature.h"

#include <string_view>

namespace quillon {

const char* digest_oid_name(const std::string& oid) {
    static constexpr struct {
        std::string_view oid;
        const char* name;
    } names[] = {
        {"1.2.840.113549.2.5", "MD5"},        {"1.3.14.3.2.26", "SHA-1"},
        {"2.16.840.1.101.3.4.2.1", "SHA-256"}, {"2.16.840.1.101.3.4.2.2", "SHA-384"},
        {"2.16.840.1.101.3.4.2.3", "SHA-512"},
    };
    for (const auto& entry : names) {
        if (entry.oid == oid) return entry.name;
    }
    return nullptr;
}

Signature decode_signature(std::span<const unsigned char> der, int max_depth) {
    Signature signature;
    signature.details = decode_signed_data(der);
    for (SignerDetails& signer : signature.details.signers) {
        if (max_depth <= 1) {
            // Each level holds a whole signature: a chain of them as deep as
            // the bytes allow would cost time and stack with nothing to show.
            if (!signer.nested.empty()) signature.nesting_cut = true;
        } else {
            for (const std::vector<unsigned char>& nested : signer.nested) {
                signature.nested.push_back(decode_signature(nested, max_depth - 1));
            }
        }
        // Decoded or cut, the encodings are not needed any more.
        signer.nested.clear();
        signer.nested.shrink_to_fit();
    }
    return signature;
}

}  // namespace quillon
