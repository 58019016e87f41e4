// The bound on nested signatures: a signature nested in a signature nested
// in ... is decoded four levels deep and then cut, whatever the bytes hold.
// The chain is built with libcrypto from a real signature (osslsigncode's,
// one of the fuzz seeds), each level holding the one before as its
// 1.3.6.1.4.1.311.2.4.1 unauthenticated attribute.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "crypto/signature.h"

namespace quillon {
namespace {

using Der = std::vector<unsigned char>;

// The signature in a certificate table of one entry, after its 8-byte
// header: decoded and encoded again, so that the padding osslsigncode counts
// in dwLength is left out and the DER is exact.
Der seed_signature() {
    std::ifstream in(std::string(QUILLON_FUZZ_DIR) + "/signature_seeds/osslsigncode-sha256.bin", std::ios::binary);
    const Der table{std::istreambuf_iterator<char>(in), {}};
    EXPECT_GT(table.size(), 8u);
    const unsigned char* p = table.data() + 8;
    PKCS7* message = d2i_PKCS7(nullptr, &p, static_cast<long>(table.size() - 8));
    EXPECT_NE(message, nullptr);
    unsigned char* out = nullptr;
    const int length = i2d_PKCS7(message, &out);
    Der encoded(out, out + length);
    OPENSSL_free(out);
    PKCS7_free(message);
    return encoded;
}

// `outer` with `inner` added as a nested signature of its first signer.
Der nest(const Der& outer, const Der& inner) {
    const unsigned char* p = outer.data();
    PKCS7* message = d2i_PKCS7(nullptr, &p, static_cast<long>(outer.size()));
    EXPECT_NE(message, nullptr);
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message), 0);
    ASN1_STRING* value = ASN1_STRING_new();
    ASN1_STRING_set(value, inner.data(), static_cast<int>(inner.size()));
    const int nid = OBJ_txt2nid("1.3.6.1.4.1.311.2.4.1") != NID_undef
                        ? OBJ_txt2nid("1.3.6.1.4.1.311.2.4.1")
                        : OBJ_create("1.3.6.1.4.1.311.2.4.1", "nestedSignatureForTest", "nested signature (test)");
    EXPECT_EQ(PKCS7_add_attribute(signer, nid, V_ASN1_SEQUENCE, value), 1);
    unsigned char* out = nullptr;
    const int length = i2d_PKCS7(message, &out);
    Der encoded(out, out + length);
    OPENSSL_free(out);
    PKCS7_free(message);
    return encoded;
}

// What a walk sees of the levels: how deep it went, and of the deepest
// signature its digest algorithm and error and whether nesting was cut there.
class Levels : public SignatureVisitor {
public:
    int deepest = 0;
    std::string deepest_algorithm, deepest_error;
    bool deepest_cut = false;

    void begin(const SignedData& signature, int level) override {
        if (level + 1 > deepest) {
            deepest = level + 1;
            deepest_algorithm = signature.digest_algorithm_oid();
            deepest_error = signature.error();
        }
        levels_.push_back(level);
    }
    void signer(const SignerDetails&) override {}
    void certificate(const CertificateDetails&) override {}
    void end(bool nesting_cut) override {
        if (levels_.back() + 1 == deepest) deepest_cut = nesting_cut;
        levels_.pop_back();
    }

private:
    std::vector<int> levels_;
};

TEST(SignatureNesting, DecodedToTheBoundThenCut) {
    const Der seed = seed_signature();
    struct Case {
        int levels;  // signatures in the chain, the outermost included
        int decoded;
        bool cut;
    } cases[] = {
        {1, 1, false},
        {2, 2, false},
        {signature_nesting_limit, signature_nesting_limit, false},
        {signature_nesting_limit + 1, signature_nesting_limit, true},
        {signature_nesting_limit + 5, signature_nesting_limit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        Der chain = seed;
        for (int level = 1; level < c.levels; ++level) chain = nest(seed, chain);
        Levels levels;
        walk_signature(chain, levels);
        EXPECT_EQ(levels.deepest, c.decoded);
        EXPECT_EQ(levels.deepest_cut, c.cut);
        EXPECT_TRUE(levels.deepest_error.empty()) << levels.deepest_error;
        EXPECT_EQ(levels.deepest_algorithm, "2.16.840.1.101.3.4.2.1");
    }
}

}  // namespace
}  // namespace quillon
