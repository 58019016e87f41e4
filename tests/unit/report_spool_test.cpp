// The spool that holds a report until its turn: every byte comes out once,
// in order, whether it waited in memory, in the temporary file, or went
// straight out; and a destination that fails is never taken for a success.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "cli/report_spool.h"

namespace quillon {
namespace {

std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

std::string numbered_lines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(ReportSpool, BytesPastTheCapGoToTheTemporaryFileAndComeBackInOrder) {
    std::FILE* destination = std::tmpfile();
    ASSERT_NE(destination, nullptr);
    {
        ReportSpool spool(destination, 100);
        const std::string held = numbered_lines(0, 50);  // several hundred bytes
        for (std::size_t at = 0; at < held.size(); at += 7) {
            const std::string piece = held.substr(at, 7);
            ASSERT_EQ(spool.write(piece.data(), piece.size()), piece.size());
        }
        EXPECT_LT(spool.held_in_memory(), 100u + 7u);
        EXPECT_GT(spool.held_in_file(), 0u);
        EXPECT_EQ(spool.held_in_memory() + spool.held_in_file(), held.size());
        EXPECT_EQ(contents(destination), "") << "nothing goes out before the spool's turn";

        ASSERT_TRUE(spool.release("\n"));
        EXPECT_EQ(spool.held_in_memory() + spool.held_in_file(), 0u);
        const std::string after = numbered_lines(50, 3);
        ASSERT_EQ(spool.write(after.data(), after.size()), after.size());
        ASSERT_TRUE(spool.flush());
        EXPECT_EQ(contents(destination), "\n" + held + after);
    }
    std::fclose(destination);
}

TEST(ReportSpool, TheSeparatorComesOnlyBeforeAReport) {
    struct Case {
        std::string before_release;
        std::string after_release;
        std::string expected;
    };
    const Case cases[] = {
        {"", "", ""},  // a skipped file: no separator either
        {"held\n", "", "\nheld\n"},
        {"", "direct\n", "\ndirect\n"},
        {"held\n", "direct\n", "\nheld\ndirect\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before_release + "|" + c.after_release);
        std::FILE* destination = std::tmpfile();
        ASSERT_NE(destination, nullptr);
        {
            ReportSpool spool(destination, 1 << 20);
            spool.write(c.before_release.data(), c.before_release.size());
            ASSERT_TRUE(spool.release("\n"));
            spool.write(c.after_release.data(), c.after_release.size());
            EXPECT_EQ(spool.wrote_anything(), !c.expected.empty());
        }
        EXPECT_EQ(contents(destination), c.expected);
        std::fclose(destination);
    }
}

TEST(ReportSpool, ADestinationThatRefusesWritesFailsTheReleaseAndTheWritesAfterIt) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    {
        ReportSpool spool(full, 16);
        const std::string held = numbered_lines(0, 20);  // spilled, then refused
        spool.write(held.data(), held.size());
        EXPECT_FALSE(spool.release());
        EXPECT_LT(spool.write("x\n", 2), 2u);
        EXPECT_FALSE(spool.flush());
    }
    {
        ReportSpool spool(full, 16);
        spool.abandon();
        EXPECT_EQ(spool.write("x\n", 2), 0u) << "an abandoned spool takes nothing";
        EXPECT_FALSE(spool.flush());
    }
    std::fclose(full);
}

// Writes from the reporting thread while the spool is released from another
// lose no byte and keep their order.
TEST(ReportSpool, WritesDuringTheReleaseKeepTheirOrder) {
    std::FILE* destination = std::tmpfile();
    ASSERT_NE(destination, nullptr);
    {
        ReportSpool spool(destination, 8);
        const std::string lines = numbered_lines(0, 1000);
        std::thread writer([&] {
            for (std::size_t at = 0; at < lines.size(); at += 10) {
                const std::string piece = lines.substr(at, 10);
                spool.write(piece.data(), piece.size());
            }
        });
        ASSERT_TRUE(spool.release());
        writer.join();
        spool.flush();
        EXPECT_EQ(contents(destination), lines);
    }
    std::fclose(destination);
}

}  // namespace
}  // namespace quillon
