/*
 * Drives TextSink as a report writer does: start_file sets the budget from a file's size, chained
 * calls build a line, and end_line finishes it. Most tests compare the bytes that reach a
 * MemoryStream with text built separately. The others expect a RunFailure, whose kind tells a
 * report past its budget from a destination that refuses the write. Long lines get tests of their
 * own, because part of such a line goes out before its end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>

#include "image/failure.h"
#include "report/text_sink.h"
#include "support/memory_stream.h"

namespace quillon {
namespace {

// 64 bits wide, so that the products below are not computed in a narrower type.
constexpr std::uint64_t MiB = 1024 * 1024;

TEST(TextSink, TheBudgetIs16MebibytesPlus64BytesPerByteOfTheFile) {
    // For 244 KiB the budget is 16,777,216 + 15,990,784 = 32,768,000 bytes. A size of 2^60 times
    // 64 would be 2^66, past 64 bits, so the largest value is expected instead.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 16 * MiB},
        {1, 16 * MiB + 64},
        {244 * 1024, 16 * MiB + 64 * 244 * 1024},
        {std::uint64_t{4} << 30, 16 * MiB + (std::uint64_t{256} << 30)},
        // no wrap-around, however large the file claims to be
        {std::uint64_t{1} << 60, std::numeric_limits<std::uint64_t>::max()},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& [size, budget] : cases) {
        SCOPED_TRACE(size);
        EXPECT_EQ(report_budget(size), budget);
    }
}

using testpe::MemoryStream;

TEST(TextSink, ALineThatWouldPassTheBudgetIsNotWritten) {
    MemoryStream stream;
    TextSink out(stream.file, false);
    out.start_file(0);  // 16 MiB
    // Sixteen lines of exactly 1 MiB each, the name part written in pieces,
    // fill the budget to the byte.
    const std::string name(MiB - 3, 'n');
    // Two spaces, MiB - 3 letters and the newline make exactly 1 MiB. The sixteenth line ends on
    // the limit itself and must still be accepted.
    for (int i = 0; i < 16; ++i) out.text("  ").name(name).end_line();
    EXPECT_EQ(stream.written(), 16 * MiB);
    try {
        out.text("x").end_line();
        ADD_FAILURE() << "a line past the budget was accepted";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::ReportTooLarge);
        EXPECT_EQ(failure.value, 16 * MiB);
    }
    // The refused line left nothing behind, not even a part of it.
    EXPECT_EQ(stream.written(), 16 * MiB);
    // The next file starts with a budget of its own.
    out.start_file(0);
    out.text("x").end_line();
    // The count covers the whole stream: a new file renews the budget but keeps the 16 MiB already
    // written, and "x\n" adds 2.
    EXPECT_EQ(stream.written(), 16 * MiB + 2);
}

TEST(TextSink, AFailedWriteThrowsAtOnce) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Unbuffered, so that the device's refusal is seen during the write and not first at fclose.
    std::setvbuf(full, nullptr, _IONBF, 0);
    TextSink out(full, false);
    out.start_file(100);
    try {
        out.text("line").end_line();
        ADD_FAILURE() << "the write to /dev/full was taken as done";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::WriteFailed);
    }
    std::fclose(full);
}

TEST(TextSink, ALineOfManyNamesIsWrittenAsItGrowsWithTheSameBytes) {
    // 40,000 names of 100 bytes: a 4 MB line, which the sink writes in
    // pieces of a mebibyte or so before its end.
    const std::string name(100, 'n');
    MemoryStream stream;
    TextSink out(stream.file, false);
    out.start_file(0);
    out.text("names:");
    for (int i = 0; i < 40'000; ++i) {
        out.text(" ").name(name);
        // By now 6 + 20,001 * 101 = 2,020,107 bytes have been handed over, so at least one
        // mebibyte must already be out.
        if (i == 20'000) {
            EXPECT_GE(stream.written(), MiB) << "half the line is still held";
        }
    }
    out.end_line();
    std::string expected = "names:";
    for (int i = 0; i < 40'000; ++i) expected += " " + name;
    expected += "\n";
    ASSERT_EQ(stream.written(), expected.size());
    EXPECT_EQ(std::string(stream.buffer, stream.length), expected);
}

TEST(TextSink, ALongLineThatPassesTheBudgetEndsWhereItStopped) {
    // Each name is one byte of the line; the line passes 16 MiB part-way.
    const std::string name(MiB / 2, 'n');
    MemoryStream stream;
    TextSink out(stream.file, false);
    out.start_file(0);
    try {
        // Forty names would be 20 MiB. Thirty-two fill the 16 MiB exactly and leave no room for
        // the newline, so at most 31 can stay.
        for (int i = 0; i < 40; ++i) out.name(name);
        out.end_line();
        ADD_FAILURE() << "a line past the budget was accepted";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::ReportTooLarge);
    }
    // What was written of it is whole names and its "\n", within the budget.
    const std::size_t written = stream.written();
    EXPECT_LE(written, 16 * MiB);
    // Thirty names and the newline are 15 MiB + 1, the fewest that pass here. Stopping at the
    // budget must not throw away much that would have fitted.
    ASSERT_GT(written, 15 * MiB);
    EXPECT_EQ(stream.buffer[written - 1], '\n');
    EXPECT_EQ((written - 1) % name.size(), 0u);
    EXPECT_EQ(std::string(stream.buffer, written - 1).find_first_not_of('n'), std::string::npos);
}

TEST(TextSink, HexDigitsOfAnyLengthInPieces) {
    std::string bytes;
    // 13 shares no factor with 256, so the bytes run through all 256 values before they repeat.
    // The first three are 00, 0d and 1a.
    for (int i = 0; i < 100'000; ++i) bytes += static_cast<char>(i * 13);
    const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    MemoryStream stream;
    TextSink out(stream.file, false);
    out.start_file(0);
    out.text("short ").hex_bytes(span.first(3)).end_line();
    out.text("long ").hex_bytes(span).end_line();
    std::string expected = "short 00";
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", 13);
    expected += digits;
    std::snprintf(digits, sizeof digits, "%02x", 26);
    expected += std::string(digits) + "\nlong ";
    for (const char c : bytes) {
        // Without the cast a negative char would be widened with its sign, and the two digits kept
        // would be "ff".
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        expected += digits;
    }
    expected += "\n";
    // The count is not needed here; the call comes before the buffer and length are read, as in
    // the other tests.
    stream.written();
    EXPECT_EQ(std::string(stream.buffer, stream.length), expected);
}

}  // namespace
}  // namespace quillon
