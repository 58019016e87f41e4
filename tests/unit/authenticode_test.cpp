// The Authenticode ranges and digest, and the PE checksum, against
// definitions written out the slow way: the bytes cut out of a copy, and
// 16-bit words added one at a time with their carry.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pe/authenticode.h"
#include "support/pe_builder.h"

namespace quillon {
namespace {

constexpr std::size_t checksum_field = 64;             // from the optional header
constexpr std::size_t certificate_entry32 = 96 + 32;   // DataDirectory[4] in PE32
constexpr std::size_t certificate_entry64 = 112 + 32;  // and in PE32+

// The checksum as its definition says it: each 16-bit word added, the carry
// folded back at once, the CheckSum field's bytes read as 0.
std::uint32_t checksum_by_words(const std::vector<std::uint8_t>& bytes, std::size_t field) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const auto byte = [&](std::size_t i) -> std::uint32_t {
            if (i >= bytes.size() || (i >= field && i < field + 4)) return 0;
            return bytes[i];
        };
        sum += byte(at) | (byte(at + 1) << 8);
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return sum + static_cast<std::uint32_t>(bytes.size());
}

std::vector<std::uint8_t> random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

TEST(ChecksumSum, AgreesWithTheWordByWordDefinitionWholeAndInPieces) {
    struct Case {
        std::size_t size;
        std::size_t field;
    };
    // Odd and even sizes, the field at even, odd and unaligned offsets, at the
    // very end and past it, and pieces that split it.
    const Case cases[] = {{0, 0},       {1, 0},       {2, 100},       {7, 3},          {4096, 0xd8},
                          {4097, 0xd9}, {4099, 4096}, {65537, 65534}, {300000, 0x15a}, {300001, 299998}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " field " << c.field);
        const std::vector<std::uint8_t> bytes = random_bytes(c.size, static_cast<unsigned>(c.size));
        const std::uint32_t expected = checksum_by_words(bytes, c.field);
        ChecksumSum whole(c.field);
        whole.update(0, bytes);
        EXPECT_EQ(whole.finish(bytes.size()), expected);
        for (const std::size_t piece : {2u, 6u, 4098u}) {
            ChecksumSum pieces(c.field);
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                pieces.update(at, std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
            }
            EXPECT_EQ(pieces.finish(bytes.size()), expected) << "pieces of " << piece;
        }
    }
    // All bytes 0xff: every partial sum carries.
    const std::vector<std::uint8_t> ones(1000, 0xff);
    ChecksumSum sum(10);
    sum.update(0, ones);
    EXPECT_EQ(sum.finish(ones.size()), checksum_by_words(ones, 10));
}

// An image with `overlay` bytes after its one section, and the certificate
// table's entry set to `table_offset` and `table_size`.
std::vector<std::uint8_t> image_bytes(bool pe32_plus, std::uint32_t table_offset, std::uint32_t table_size,
                                      std::size_t overlay) {
    testpe::Image image;
    image.pe32_plus = pe32_plus;
    image.add_section(".text", 0x1000, random_bytes(0x200, 7), testpe::text_characteristics);
    image.overlay = random_bytes(overlay, 8);
    testpe::Bytes bytes = image.build();
    const std::size_t entry = image.optional_header_offset() + (pe32_plus ? certificate_entry64 : certificate_entry32);
    bytes.put_u32(entry, table_offset);
    bytes.put_u32(entry + 4, table_size);
    bytes.put_u32(image.optional_header_offset() + checksum_field, 0x12345678);
    return bytes.data();
}

struct Parsed {
    ImageBuffer image;
    HeaderOffsets offsets;
    OptionalHeader header;
};

Parsed parse(const std::vector<std::uint8_t>& bytes) {
    Parsed parsed{ImageBuffer::copy_of(bytes.data(), bytes.size()), {}, {}};
    parsed.offsets = header_offsets(decode_dos_header(parsed.image));
    parsed.header = decode_optional_header(parsed.image, parsed.offsets);
    return parsed;
}

TEST(Authenticode, LeavesOutTheChecksumTheEntryAndTheTableWhereItLies) {
    constexpr std::size_t optional_header = 0x80 + 24;
    struct Case {
        const char* what;
        bool pe32_plus;
        std::uint32_t table_offset, table_size;
        std::size_t overlay;
        // The bytes left out after the entry: [from, to) in the file, or none.
        std::size_t cut_from, cut_to;
    };
    // The section's raw data ends at 0x600; with an overlay of 0x200 the file at 0x800.
    const Case cases[] = {
        {"PE32+, unsigned", true, 0, 0, 0, 0, 0},
        {"PE32, unsigned", false, 0, 0, 0, 0, 0},
        {"table at the end", true, 0x700, 0x100, 0x200, 0x700, 0x800},
        {"PE32, table at the end", false, 0x700, 0x100, 0x200, 0x700, 0x800},
        {"bytes after the table are covered", true, 0x700, 0x80, 0x200, 0x700, 0x780},
        {"table past the end of the file, cut at it", true, 0x700, 0x1000, 0x200, 0x700, 0x800},
        {"table starting past the end: nothing left out", true, 0x900, 0x10, 0x100, 0, 0},
        {"size 0: nothing left out", true, 0x700, 0, 0x100, 0, 0},
        {"table inside the headers before the entry: nothing left out", true, 0x10, 0x10, 0x100, 0, 0},
        {"table at the first byte after the entry", true, 0x80 + 24 + 152, 0x8, 0, 0x80 + 24 + 152, 0x80 + 24 + 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> bytes = image_bytes(c.pe32_plus, c.table_offset, c.table_size, c.overlay);
        const std::size_t entry = optional_header + (c.pe32_plus ? certificate_entry64 : certificate_entry32);
        std::vector<FileRange> expected = {
            {0, optional_header + checksum_field},
            {optional_header + checksum_field + 4, entry - (optional_header + checksum_field + 4)}};
        if (c.cut_to == 0) {
            expected.push_back({entry + 8, bytes.size() - (entry + 8)});
        } else {
            if (c.cut_from > entry + 8) expected.push_back({entry + 8, c.cut_from - (entry + 8)});
            if (c.cut_to < bytes.size()) expected.push_back({c.cut_to, bytes.size() - c.cut_to});
        }
        const Parsed parsed = parse(bytes);
        const std::vector<FileRange> ranges = authenticode_ranges(parsed.image, parsed.offsets, parsed.header);
        ASSERT_EQ(ranges.size(), expected.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].offset, expected[i].offset) << "range " << i;
            EXPECT_EQ(ranges[i].size, expected[i].size) << "range " << i;
        }

        // The digest is that of a copy with the pieces cut out.
        std::vector<std::uint8_t> kept;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            const bool in_checksum =
                at >= optional_header + checksum_field && at < optional_header + checksum_field + 4;
            const bool in_entry = at >= entry && at < entry + 8;
            const bool in_table = at >= c.cut_from && at < c.cut_to;
            if (!in_checksum && !in_entry && !in_table) kept.push_back(bytes[at]);
        }
        for (const DigestAlgorithm algorithm : {DigestAlgorithm::sha256, DigestAlgorithm::sha1}) {
            EXPECT_EQ(hex_text(authenticode_digest(parsed.image, parsed.offsets, parsed.header, algorithm)),
                      hex_text(digest_of(algorithm, kept)))
                << digest_algorithm_name(algorithm);
        }
        EXPECT_EQ(pe_checksum(parsed.image, parsed.offsets),
                  checksum_by_words(bytes, optional_header + checksum_field));
    }
}

TEST(Authenticode, ChecksumOfAnImageWithAnOddLengthAndAnUnalignedHeader) {
    testpe::Image image;
    image.e_lfanew = 0x82;  // the CheckSum field at an offset that is 2 modulo 4
    image.add_section(".text", 0x1000, random_bytes(0x200, 9), testpe::text_characteristics);
    image.overlay = random_bytes(5, 10);
    std::vector<std::uint8_t> bytes = image.build().data();
    const std::size_t field = 0x82 + 24 + checksum_field;
    bytes[field] = 0xff;
    bytes[field + 3] = 0x7f;
    const Parsed parsed = parse(bytes);
    EXPECT_EQ(pe_checksum(parsed.image, parsed.offsets), checksum_by_words(bytes, field));
}

}  // namespace
}  // namespace quillon
