// UTF-16 to UTF-8, which resource names, version strings and the Windows
// command line all go through: pairs joined, lone surrogates kept as their
// ill-formed three-byte form rather than replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/utf16.h"

namespace quillon {
namespace {

TEST(Utf16, EveryRangeAndLoneSurrogates) {
    struct Case {
        std::vector<std::uint16_t> units;
        std::string utf8;
    };
    const Case cases[] = {
        {{}, ""},
        {{'a', 0x7f}, "a\x7f"},
        {{0xe9, 0x7ff}, "\xc3\xa9\xdf\xbf"},
        {{0x800, 0xfffd}, "\xe0\xa0\x80\xef\xbf\xbd"},
        {{0xd83d, 0xde00}, "\xf0\x9f\x98\x80"},          // U+1F600, a pair
        {{0xd800, 'x'}, "\xed\xa0\x80x"},                // a high surrogate alone
        {{'x', 0xdfff}, "x\xed\xbf\xbf"},                // a low surrogate alone
        {{0xdc00, 0xd800}, "\xed\xb0\x80\xed\xa0\x80"},  // in the wrong order
        {{0xd800}, "\xed\xa0\x80"},                      // a high surrogate at the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.units.size(), [&](std::uint64_t i) { return c.units[i]; }), c.utf8);
        std::vector<std::uint8_t> little_endian;
        for (const std::uint16_t unit : c.units) {
            little_endian.push_back(static_cast<std::uint8_t>(unit & 0xff));
            little_endian.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        EXPECT_EQ(utf16le_to_utf8(little_endian.data(), c.units.size()), c.utf8);
    }
}

}  // namespace
}  // namespace quillon
