// The civil time a chain is verified at, to seconds since 1970 and back:
// each case against what the C library's gmtime gives for the same second.
#include <gtest/gtest.h>

#include <ctime>

#include "crypto/trust.h"

namespace quillon {
namespace {

TEST(TrustTime, CivilTimesAndSecondsAgree) {
    const struct {
        CivilTime time;
        long long seconds;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0}, 0},
        {{2023, 11, 14, 22, 13, 20}, 1700000000},
        {{2000, 2, 29, 12, 0, 0}, 951825600},   // a leap day of a century divisible by 400
        {{2100, 3, 1, 0, 0, 0}, 4107542400},    // after 2100's February, which has no leap day
        {{1969, 12, 31, 23, 59, 59}, -1},       // before 1970
        {{2038, 1, 19, 3, 14, 8}, 2147483648},  // past 32-bit seconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(static_cast<long long>(seconds_of(c.time)), c.seconds);
        const CivilTime back = civil_time_of(static_cast<std::time_t>(c.seconds));
        EXPECT_EQ(back.year, c.time.year);
        EXPECT_EQ(back.month, c.time.month);
        EXPECT_EQ(back.day, c.time.day);
        EXPECT_EQ(back.hour, c.time.hour);
        EXPECT_EQ(back.minute, c.time.minute);
        EXPECT_EQ(back.second, c.time.second);
        const std::time_t t = static_cast<std::time_t>(c.seconds);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        EXPECT_EQ(tm.tm_year + 1900, c.time.year);
        EXPECT_EQ(tm.tm_mon + 1, c.time.month);
        EXPECT_EQ(tm.tm_mday, c.time.day);
    }
}

}  // namespace
}  // namespace quillon
