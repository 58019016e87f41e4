// The file's fingerprints are read in pieces on several threads: on an image
// larger than a few pieces, with the certificate table and a section across
// piece boundaries, they equal the same digests taken over the whole buffer
// at once.
#include <gtest/gtest.h>

#include <random>

#include "crypto/digest.h"
#include "pe/authenticode.h"
#include "pe/file_hashes.h"
#include "support/pe_builder.h"

namespace quillon {
namespace {

TEST(FileFingerprints, PiecesAndThreadsGiveTheDigestsOfTheWholeBuffer) {
    constexpr std::uint32_t mib = 1u << 20;
    std::mt19937 generator(42);
    const auto random_bytes = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
        return bytes;
    };
    testpe::Image image;
    image.add_section(".text", 0x1000, random_bytes(0x1000), testpe::text_characteristics);
    // 3.5 MiB of raw data from 0x1400: across piece boundaries, and the file
    // large enough (4.5 MiB) for the jobs to get threads.
    image.add_section(".big", 0x2000, random_bytes(3 * mib + mib / 2), testpe::data_characteristics);
    image.overlay = random_bytes(mib);
    testpe::Bytes file = image.build();
    // The certificate table from just inside the overlay to 64 KiB before
    // the end of the file: across the piece boundary at 4 MiB.
    const std::size_t entry = image.optional_header_offset() + testpe::optional_field::DataDirectory64 + 4 * 8;
    const std::uint32_t table = static_cast<std::uint32_t>(file.size() - mib + 0x100);
    const std::uint32_t table_size = mib - 0x10100;
    file.put_u32(entry, table);
    file.put_u32(entry + 4, table_size);
    ASSERT_LT(table, 4 * mib);
    ASSERT_GT(table + table_size, 4 * mib);

    const ImageBuffer buffer = ImageBuffer::copy_of(file.data().data(), file.size());
    const HeaderOffsets offsets = header_offsets(decode_dos_header(buffer));
    const FileHeader file_header = decode_file_header(buffer, offsets);
    const OptionalHeader header = decode_optional_header(buffer, offsets);
    const SectionTable sections = locate_section_table(buffer, offsets, file_header);
    const FileFingerprints fingerprints = compute_fingerprints(buffer, offsets, header, sections);

    const std::span<const std::uint8_t> whole(file.data());
    EXPECT_EQ(hex_text(fingerprints.md5), hex_text(digest_of(DigestAlgorithm::md5, whole)));
    EXPECT_EQ(hex_text(fingerprints.sha1), hex_text(digest_of(DigestAlgorithm::sha1, whole)));
    EXPECT_EQ(hex_text(fingerprints.sha256), hex_text(digest_of(DigestAlgorithm::sha256, whole)));
    EXPECT_EQ(hex_text(fingerprints.authenticode_sha256),
              hex_text(authenticode_digest(buffer, offsets, header, DigestAlgorithm::sha256)));
    ASSERT_TRUE(fingerprints.authenticode_sha1.has_value());
    EXPECT_EQ(hex_text(*fingerprints.authenticode_sha1),
              hex_text(authenticode_digest(buffer, offsets, header, DigestAlgorithm::sha1)));
    EXPECT_EQ(fingerprints.checksum, pe_checksum(buffer, offsets));
    ASSERT_EQ(fingerprints.sections.size(), 2u);
    const SectionFingerprint& big = fingerprints.sections[1];
    EXPECT_EQ(big.offset, 0x1400u);
    EXPECT_EQ(big.size, 3 * mib + mib / 2);
    ASSERT_TRUE(big.md5.has_value());
    EXPECT_EQ(hex_text(*big.md5), hex_text(digest_of(DigestAlgorithm::md5, whole.subspan(0x1400, big.size))));
    // Random bytes: close to 8 bits each, never above.
    ASSERT_TRUE(big.entropy.has_value());
    EXPECT_GT(*big.entropy, 7.99);
    EXPECT_LE(*big.entropy, 8.0);
    EXPECT_EQ(fingerprints.overlay_offset, 0x1400u + big.size);
    EXPECT_EQ(fingerprints.overlay_size, mib);
}

}  // namespace
}  // namespace quillon
