#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_buffer.h"

namespace quillon {
namespace {

struct Record4 {
    static constexpr std::uint64_t size = 4;
};
struct Record40 {
    static constexpr std::uint64_t size = 40;
};

ImageBuffer buffer_of(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return ImageBuffer::copy_of(bytes.data(), bytes.size());
}

struct BoundsCase {
    std::uint64_t size, offset, count, record_size;
    bool fits;
};

TEST(RunFits, AcceptsExactlyTheRunsInsideTheFile) {
    constexpr std::uint64_t max = UINT64_MAX;
    // One case a line, each with its reason.
    // clang-format off
    const BoundsCase cases[] = {
        {100, 96, 1, 4, true},            // ends on the last byte
        {100, 97, 1, 4, false},           // one byte short
        {100, 100, 0, 4, true},           // empty run at the end
        {100, 100, 1, 4, false},
        {100, 101, 0, 4, false},          // empty run past the end
        {100, 0, 25, 4, true},
        {100, 0, 26, 4, false},
        {100, 0, 0xFFFFFFFF, 4, false},   // count * size would overflow 32 bits
        {100, 0, max, 40, false},         // and 64 bits
        {100, max, 0, 1, false},          // offset + anything would overflow
        {0, 0, 0, 64, true},
        {0, 0, 1, 64, false},
        {max, max - 4, 1, 4, true},
        {max, max - 3, 1, 4, false},
    };
    // clang-format on
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " offset " << c.offset << " count " << c.count << " x "
                                        << c.record_size);
        EXPECT_EQ(run_fits(c.size, c.offset, c.count, c.record_size), c.fits);
    }
}

TEST(View, PointsIntoTheBufferWithoutCopying) {
    const ImageBuffer image = buffer_of(100);
    EXPECT_EQ(image.view<Record4>(96), image.data() + 96);
    EXPECT_EQ(image.view<Record4>(100, 0), image.data() + 100);
    EXPECT_EQ(image.view<Record40>(20, 2), image.data() + 20);
}

TEST(View, FailsNamingTheStartOfTheRunThatDoesNotFit) {
    const ImageBuffer image = buffer_of(100);
    const std::pair<std::uint64_t, std::uint64_t> failures[] = {
        {97, 1}, {100, 1}, {101, 0}, {0, 0xFFFFFFFF}, {0x80000000, 1}, {0x1000000000, 0},
    };
    for (const auto& [offset, count] : failures) {
        SCOPED_TRACE(testing::Message() << offset << " x " << count);
        try {
            image.view<Record4>(offset, count);
            ADD_FAILURE() << "accepted";
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.kind, Failure::Offset);
            EXPECT_EQ(failure.value, offset);
        }
    }
}

TEST(ReadCstring, StopsAtNulOrTheEndOfTheFile) {
    const std::string bytes("abc\0\0d\x80\xff", 8);  // no NUL after the last name
    const ImageBuffer image = ImageBuffer::copy_of(bytes.data(), bytes.size());
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "abc"},       {1, "bc"},        {3, ""},
        {4, ""},          {5, "d\x80\xff"},  // high bytes are kept, the end of file ends the name
        {7, "\xff"},      {8, ""},           // at the end
        {9, ""},                             // past it
        {UINT64_MAX, ""},
    };
    for (const auto& [offset, expected] : cases) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(read_cstring(image, offset), expected);
    }
}

TEST(ReadCstring, EmptyBufferGivesEmptyStrings) {
    const ImageBuffer image;
    EXPECT_EQ(image.size(), 0u);
    EXPECT_EQ(read_cstring(image, 0), "");
}

}  // namespace
}  // namespace quillon
