// Jobs over pieces: each job's pieces in order, no job a window or more
// ahead of the one furthest behind (with a window of 1, in step: no job
// starts a piece before every job has finished the one before), the call
// after each piece once all are done with it, and an exception comes back to
// the caller without stopping the others.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "image/concurrent_jobs.h"

namespace quillon {
namespace {

// Jobs of unequal cost, so that some run ahead when the window lets them.
void check_window(std::uint64_t window) {
    SCOPED_TRACE(window);
    constexpr std::uint64_t pieces = 200;
    std::vector<std::atomic<std::uint64_t>> done(3);  // pieces each job has finished
    std::atomic<bool> out_of_window{false};
    std::atomic<bool> out_of_order{false};
    std::vector<std::uint64_t> after;
    const auto job = [&](std::size_t self) {
        return [&, self](std::uint64_t piece) {
            if (done[self].load() != piece) out_of_order = true;
            for (const auto& other : done) {
                if (other.load() + window < piece + 1) out_of_window = true;
            }
            volatile std::uint64_t work = 0;
            for (std::uint64_t i = 0; i < (self + 1) * 2000; ++i) work = work + i;
            done[self].store(piece + 1);
        };
    };
    const std::function<void(std::uint64_t)> jobs[] = {job(0), job(1), job(2)};
    run_pieces(
        pieces, jobs,
        [&](std::uint64_t piece) {
            for (const auto& each : done) {
                if (each.load() < piece + 1) out_of_window = true;
            }
            after.push_back(piece);
        },
        window);
    EXPECT_FALSE(out_of_window.load());
    EXPECT_FALSE(out_of_order.load());
    ASSERT_EQ(after.size(), pieces);
    for (std::uint64_t i = 0; i < pieces; ++i) EXPECT_EQ(after[i], i);
    for (const auto& each : done) EXPECT_EQ(each.load(), pieces);
}

TEST(RunPieces, InStepWithAWindowOfOne) { check_window(1); }

TEST(RunPieces, NoJobAWindowAheadOfTheOneFurthestBehind) {
    check_window(2);
    check_window(4);
}

TEST(RunPieces, AJobThatThrowsStopsAloneAndItsExceptionComesBack) {
    std::atomic<std::uint64_t> others{0};
    const std::function<void(std::uint64_t)> jobs[] = {
        [&](std::uint64_t) { ++others; },
        [&](std::uint64_t piece) {
            if (piece == 3) throw std::runtime_error("piece 3");
        },
    };
    for (const std::uint64_t window : {1, 4}) {
        SCOPED_TRACE(window);
        others = 0;
        std::uint64_t after = 0;
        EXPECT_THROW(run_pieces(
                         10, jobs, [&](std::uint64_t) { ++after; }, window),
                     std::runtime_error);
        EXPECT_EQ(others.load(), 10u);
        EXPECT_EQ(after, 10u);
    }
}

TEST(RunJobs, EveryJobRunsAndTheFirstExceptionComesBack) {
    std::atomic<int> ran{0};
    const std::function<void()> jobs[] = {
        [&] { ++ran; },
        [&] {
            ++ran;
            throw std::logic_error("second");
        },
        [&] {
            ++ran;
            throw std::runtime_error("third");
        },
    };
    EXPECT_THROW(run_jobs(jobs), std::logic_error);
    EXPECT_EQ(ran.load(), 3);
}

}  // namespace
}  // namespace quillon
