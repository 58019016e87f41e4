/*
 * Drives a visitor through a signature and those nested in it, depth first, and names digest OIDs.
 * Each level reports its content, signers and certificates while collecting the nested encodings,
 * then recurses into them once its own decoded message is gone.
 */
#include "crypto/signature.h"

#include <string_view>

namespace quillon {

const char* digest_oid_name(const std::string& oid) {
    static constexpr struct {
        std::string_view oid;
        const char* name;
    } names[] = {
        {"1.2.840.113549.2.5", "MD5"},         {"1.3.14.3.2.26", "SHA-1"},
        {"2.16.840.1.101.3.4.2.1", "SHA-256"}, {"2.16.840.1.101.3.4.2.2", "SHA-384"},
        {"2.16.840.1.101.3.4.2.3", "SHA-512"},
    };
    for (const auto& entry : names) {
        if (entry.oid == oid) return entry.name;
    }
    return nullptr;
}

namespace {

void walk(std::span<const unsigned char> der, SignatureVisitor& visitor, int max_depth, int level) {
    std::vector<std::vector<unsigned char>> nested;
    bool cut = false;
    {
        const SignedData signature(der);
        visitor.begin(signature, level);
        signature.for_each_signer([&](SignerDetails& signer) {
            visitor.signer(signer);
            if (signer.nested.empty()) return;
            // Each level holds a whole signature: a chain of them as deep as
            // the bytes allow would cost time and stack with nothing to show.
            if (max_depth <= 1) {
                // With a max_depth of 4, levels 0 to 3 are walked; at level 3 it has fallen to 1,
                // so nested signatures there only set this flag for end().
                cut = true;
                return;
            }
            // Moved out because the signer is decoded only for this call, while the encodings must
            // outlive the walk that reads them.
            for (std::vector<unsigned char>& encoding : signer.nested) nested.push_back(std::move(encoding));
        });
        if (visitor.certificates()) {
            signature.for_each_certificate(
                [&](const CertificateDetails& certificate) { visitor.certificate(certificate); });
        }
    }
    visitor.nested();
    for (std::vector<unsigned char>& encoding : nested) {
        walk(encoding, visitor, max_depth - 1, level + 1);
        // Swapping with an empty vector releases the memory at once; clear() would keep the
        // capacity.
        std::vector<unsigned char>().swap(encoding);
    }
    visitor.end(cut);
}

}  // namespace

void walk_signature(std::span<const unsigned char> der, SignatureVisitor& visitor, int max_depth) {
    walk(der, visitor, max_depth, 0);
}

}  // namespace quillon
