// The Authenticode digests of the signatures' check: the algorithms read
// from the certificate table (nested signatures included, no certificate
// decoded, a table that leaves the file read up to there), the digests of
// one pass equal to those of the whole file at once, and the ones --hashes
// computed taken as they are. The table is a real one (osslsigncode's, one
// of the fuzz seeds: a SHA-256 signature with a SHA-1 one nested) at the end
// of an image large enough for the pass to run on threads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "pe/authenticode.h"
#include "pe/file_hashes.h"
#include "pe/hashes.h"
#include "pe/signatures.h"
#include "support/pe_builder.h"

namespace quillon {
namespace {

std::vector<std::uint8_t> seed_table() {
    std::ifstream in(std::string(QUILLON_FUZZ_DIR) + "/signature_seeds/osslsigncode-nested-sha1.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An image of 5 MiB of random section data, then `table` as its certificate
// table, whose directory entry claims `claimed` bytes (the table's own size
// by default).
struct SignedImage {
    explicit SignedImage(const std::vector<std::uint8_t>& table, std::optional<std::uint32_t> claimed = std::nullopt) {
        std::mt19937 generator(7);
        std::vector<std::uint8_t> data(5u << 20);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(generator());
        testpe::Image image;
        image.add_section(".data", 0x1000, data, testpe::data_characteristics);
        image.overlay = table;
        testpe::Bytes file = image.build();
        const std::size_t entry = image.optional_header_offset() + testpe::optional_field::DataDirectory64 + 4 * 8;
        file.put_u32(entry, static_cast<std::uint32_t>(file.size() - table.size()));
        file.put_u32(entry + 4, claimed.value_or(static_cast<std::uint32_t>(table.size())));
        buffer = ImageBuffer::copy_of(file.data().data(), file.size());
        dos = decode_dos_header(buffer);
        offsets = header_offsets(dos);
        file_header = decode_file_header(buffer, offsets);
        header = decode_optional_header(buffer, offsets);
        sections = locate_section_table(buffer, offsets, file_header);
    }
    std::vector<unsigned char> whole(DigestAlgorithm algorithm) const {
        return authenticode_digest(buffer, offsets, header, algorithm);
    }

    ImageBuffer buffer;
    DosHeader dos;
    HeaderOffsets offsets;
    FileHeader file_header;
    OptionalHeader header;
    SectionTable sections;
};

TEST(ImageDigests, TheAlgorithmsOfEverySignatureNestedOnesIncluded) {
    const std::vector<std::uint8_t> seed = seed_table();
    ASSERT_GT(seed.size(), 8u);
    const std::vector<DigestAlgorithm> outer_then_nested{DigestAlgorithm::sha256, DigestAlgorithm::sha1};
    EXPECT_EQ(signed_digest_algorithms(SignedImage(seed).buffer, SignedImage(seed).header), outer_then_nested);
    // Twice the same entry: each algorithm once.
    std::vector<std::uint8_t> twice = seed;
    twice.insert(twice.end(), seed.begin(), seed.end());
    const SignedImage both(twice);
    EXPECT_EQ(signed_digest_algorithms(both.buffer, both.header), outer_then_nested);
    // The table claims more than the file holds: the entry before the
    // second header, which lies past the end, is still read, and nothing
    // throws.
    const SignedImage lying(seed, 0xfffffff0);
    EXPECT_EQ(signed_digest_algorithms(lying.buffer, lying.header), outer_then_nested);
}

TEST(ImageDigests, OnePassGivesTheDigestsOfTheWholeFile) {
    const SignedImage image(seed_table());
    ImageDigests digests(image.buffer, image.offsets, image.header);
    EXPECT_EQ(digests.of(DigestAlgorithm::sha1), image.whole(DigestAlgorithm::sha1));
    EXPECT_EQ(digests.of(DigestAlgorithm::sha256), image.whole(DigestAlgorithm::sha256));
    // One no signature signs with, asked for all the same.
    EXPECT_EQ(digests.of(DigestAlgorithm::md5), image.whole(DigestAlgorithm::md5));
}

TEST(ImageDigests, WhatHashesKeptIsTakenAsItIs) {
    const SignedImage image(seed_table());
    ImageDigests digests(image.buffer, image.offsets, image.header);
    const std::vector<unsigned char> kept{0xde, 0xad};
    digests.keep(DigestAlgorithm::sha256, kept);
    EXPECT_EQ(digests.of(DigestAlgorithm::sha256), kept);

    // --hashes keeps the Authenticode digests of its own pass, the SHA-1
    // one the nested signature needs among them.
    ImageDigests shared(image.buffer, image.offsets, image.header);
    PeImage pe_image(image.buffer);
    pe_image.load_dos_header();
    pe_image.load_file_header();
    pe_image.load_optional_header();
    pe_image.load_section_table();
    const Hashes hashes = compute_hashes(pe_image, &shared);
    ASSERT_TRUE(hashes.file.authenticode_sha1.has_value());
    EXPECT_TRUE(hashes.file.authenticode_more.empty());
    shared.keep(DigestAlgorithm::md5, kept);  // so that a pass would be seen
    EXPECT_EQ(shared.of(DigestAlgorithm::sha256), image.whole(DigestAlgorithm::sha256));
    EXPECT_EQ(shared.of(DigestAlgorithm::sha1), image.whole(DigestAlgorithm::sha1));
    EXPECT_EQ(shared.of(DigestAlgorithm::md5), kept);
}

TEST(ImageDigests, HashesComputesTheOnesItDoesNotShowInItsPass) {
    const SignedImage image(seed_table());
    const DigestAlgorithm asked[] = {DigestAlgorithm::md5, DigestAlgorithm::sha1, DigestAlgorithm::sha256,
                                     DigestAlgorithm::md5};
    const FileFingerprints fingerprints =
        compute_fingerprints(image.buffer, image.offsets, image.header, image.sections, asked);
    // SHA-256 and (the image is signed) SHA-1 are in the block anyway.
    ASSERT_EQ(fingerprints.authenticode_more.size(), 1u);
    EXPECT_EQ(fingerprints.authenticode_more[0].first, DigestAlgorithm::md5);
    EXPECT_EQ(fingerprints.authenticode_more[0].second, image.whole(DigestAlgorithm::md5));
    EXPECT_EQ(fingerprints.authenticode_sha256, image.whole(DigestAlgorithm::sha256));
    EXPECT_EQ(fingerprints.authenticode_sha1, image.whole(DigestAlgorithm::sha1));
}

}  // namespace
}  // namespace quillon
