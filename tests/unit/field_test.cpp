// Typed field loads: each reads its own width, little-endian, at its own
// offset in the record, and a nested field at the sum of both offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "image/field.h"

namespace quillon {
namespace {

struct Pair : Record<4> {
    using Low = Field<std::uint16_t, 0>;
    using High = Field<std::uint16_t, 2>;
};

// Fields at odd offsets too: loads may not assume alignment.
struct Sample : Record<24> {
    using Byte = Field<std::uint8_t, 1>;
    using Half = Field<std::uint16_t, 2>;
    using Word = Field<std::uint32_t, 5>;
    using Wide = Field<std::uint64_t, 9>;
    using Bytes = Field<std::uint8_t[3], 17>;
    using Inner = Field<Pair, 20>;
};

TEST(Field, LoadsItsWidthLittleEndianAtItsOffset) {
    // Byte i holds 0x10 + i, so every offset and width reads a value of its own.
    std::vector<std::uint8_t> record(Sample::size);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0x10 + i);
    const std::uint8_t* bytes = record.data();

    static_assert(std::is_same_v<decltype(load<Sample::Half>(bytes)), std::uint16_t>);
    EXPECT_EQ(load<Sample::Byte>(bytes), 0x11u);
    EXPECT_EQ(load<Sample::Half>(bytes), 0x1312u);
    EXPECT_EQ(load<Sample::Word>(bytes), 0x18171615u);
    EXPECT_EQ(load<Sample::Wide>(bytes), 0x201F1E1D1C1B1A19ull);
    EXPECT_EQ(field_at<Sample::Bytes>(bytes), bytes + 17);
    EXPECT_EQ(field_at<Sample::Inner>(bytes), bytes + 20);
    EXPECT_EQ((load<Nested<Sample::Inner, Pair::Low>>(bytes)), 0x2524u);
    EXPECT_EQ((load<Nested<Sample::Inner, Pair::High>>(bytes)), 0x2726u);
}

}  // namespace
}  // namespace quillon
