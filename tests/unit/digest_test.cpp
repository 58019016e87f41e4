// The digests against the published test vectors of each algorithm, whole and
// fed in pieces, on both builds (libcrypto and CNG).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "crypto/digest.h"

namespace quillon {
namespace {

TEST(Digest, KnownVectors) {
    struct Case {
        DigestAlgorithm algorithm;
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {DigestAlgorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {DigestAlgorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {DigestAlgorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {DigestAlgorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestAlgorithm::sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex_text(digest_of(c.algorithm, bytes_of(c.input))), c.expected)
            << digest_algorithm_name(c.algorithm) << " of '" << c.input << "'";
        // The same bytes one at a time give the same digest.
        Digest pieces(c.algorithm);
        for (std::size_t i = 0; i < c.input.size(); ++i) pieces.update(bytes_of(c.input.substr(i, 1)));
        EXPECT_EQ(hex_text(pieces.finish()), c.expected) << digest_algorithm_name(c.algorithm) << " in pieces";
    }
}

}  // namespace
}  // namespace quillon
