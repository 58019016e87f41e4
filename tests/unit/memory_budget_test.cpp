// The budget that inputs read into memory share: a reservation fits under
// the limit with all the others or is refused whole, from any number of
// threads at once; and reading an input holds exactly its bytes of it, while
// its buffer lives, and nothing once it is gone or has failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "image/memory_budget.h"
#include "image/read_whole.h"

namespace quillon {
namespace {

TEST(MemoryBudget, AReservationFitsWhole) {
    MemoryBudget budget(1000);
    EXPECT_TRUE(budget.reserve(0));
    EXPECT_TRUE(budget.reserve(600));
    EXPECT_FALSE(budget.reserve(401));  // one byte past the limit: nothing taken
    EXPECT_EQ(budget.reserved(), 600u);
    EXPECT_TRUE(budget.reserve(400));  // up to the limit exactly
    EXPECT_FALSE(budget.reserve(1));
    EXPECT_FALSE(budget.reserve(std::numeric_limits<std::uint64_t>::max()));  // no wrap-around
    budget.give_back(1);
    EXPECT_TRUE(budget.reserve(1));
    budget.give_back(1000);
    EXPECT_EQ(budget.reserved(), 0u);
    EXPECT_FALSE(budget.reserve(1001));
}

// Threads racing for one byte at a time get exactly the limit between them.
TEST(MemoryBudget, ThreadsTogetherGetTheLimitAndNoMore) {
    constexpr std::uint64_t limit = 200000;
    MemoryBudget budget(limit);
    std::vector<std::uint64_t> taken(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        threads.emplace_back([&, i] {
            while (budget.reserve(1)) ++taken[i];
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::uint64_t total = 0;
    for (const std::uint64_t each : taken) total += each;
    EXPECT_EQ(total, limit);
    EXPECT_EQ(budget.reserved(), limit);
}

struct Input {
    std::FILE* file;
    explicit Input(const std::string& bytes) : file(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    ~Input() { std::fclose(file); }
    long position() const { return std::ftell(file); }
};

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

std::string bytes_of(const ImageBuffer& image) {
    if (image.size() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(image.data()), static_cast<std::size_t>(image.size()));
}

// Sizes around the first allocation and its doublings, read as a stream (no
// size known) and as a regular file (its size a hint).
TEST(ReadWhole, EveryByteInAndExactlyTheBytesReserved) {
    constexpr std::uint64_t limit = 1 << 20;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{300000}, std::size_t{limit}}) {
        for (const bool hinted : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (hinted ? " hinted" : " stream"));
            MemoryBudget budget(limit);
            const Input input(pattern(size));
            {
                const ImageBuffer image = read_whole(input.file, hinted ? size : 0, budget);
                EXPECT_EQ(bytes_of(image), pattern(size));
                EXPECT_EQ(budget.reserved(), size);
            }
            EXPECT_EQ(budget.reserved(), 0u);
        }
    }
}

TEST(ReadWhole, PastTheLimitIsTooLargeAndHoldsNothing) {
    constexpr std::uint64_t limit = 100000;
    MemoryBudget budget(limit);
    const Input stream(pattern(limit + 1));
    try {
        read_whole(stream.file, 0, budget);
        ADD_FAILURE() << "read past the limit";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::TooLarge);
    }
    EXPECT_EQ(budget.reserved(), 0u);
    // A file measured past the limit is refused before a byte is read.
    const Input file(pattern(limit + 1));
    EXPECT_THROW(read_whole(file.file, limit + 1, budget), RunFailure);
    EXPECT_EQ(file.position(), 0);
    EXPECT_EQ(budget.reserved(), 0u);
}

// What one input holds, another cannot have until it is released: the
// inputs held at once stay under one limit together.
TEST(ReadWhole, InputsHeldAtOnceShareTheLimit) {
    MemoryBudget budget(1000);
    const Input first(pattern(600)), second(pattern(600)), small(pattern(400));
    {
        const ImageBuffer held = read_whole(first.file, 0, budget);
        EXPECT_EQ(budget.reserved(), 600u);
        EXPECT_THROW(read_whole(second.file, 0, budget), RunFailure);
        EXPECT_EQ(budget.reserved(), 600u);
        const ImageBuffer beside = read_whole(small.file, 400, budget);  // exactly the rest
        EXPECT_EQ(budget.reserved(), 1000u);
    }
    EXPECT_EQ(budget.reserved(), 0u);
    std::rewind(second.file);
    const ImageBuffer later = read_whole(second.file, 0, budget);
    EXPECT_EQ(bytes_of(later), pattern(600));
}

}  // namespace
}  // namespace quillon
