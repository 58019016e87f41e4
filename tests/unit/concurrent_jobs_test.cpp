// Jobs in step: no job starts a piece before every job has finished the one
// before, the call after each piece comes once all are done with it, and an
// exception comes back to the caller without stopping the others.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "image/concurrent_jobs.h"

namespace quillon {
namespace {

TEST(RunInStep, EveryJobFinishesAPieceBeforeAnyStartsTheNext) {
    constexpr std::uint64_t pieces = 200;
    std::vector<std::atomic<std::uint64_t>> done(3);  // pieces each job has finished
    std::atomic<bool> out_of_step{false};
    std::vector<std::uint64_t> after;
    const auto job = [&](std::size_t self) {
        return [&, self](std::uint64_t piece) {
            for (const auto& other : done) {
                if (other.load() < piece) out_of_step = true;
            }
            done[self].store(piece + 1);
        };
    };
    const std::function<void(std::uint64_t)> jobs[] = {job(0), job(1), job(2)};
    run_in_step(pieces, jobs, [&](std::uint64_t piece) {
        for (const auto& each : done) {
            if (each.load() != piece + 1) out_of_step = true;
        }
        after.push_back(piece);
    });
    EXPECT_FALSE(out_of_step.load());
    ASSERT_EQ(after.size(), pieces);
    for (std::uint64_t i = 0; i < pieces; ++i) EXPECT_EQ(after[i], i);
    for (const auto& each : done) EXPECT_EQ(each.load(), pieces);
}

TEST(RunInStep, AJobThatThrowsStopsAloneAndItsExceptionComesBack) {
    std::atomic<std::uint64_t> others{0};
    const std::function<void(std::uint64_t)> jobs[] = {
        [&](std::uint64_t) { ++others; },
        [&](std::uint64_t piece) {
            if (piece == 3) throw std::runtime_error("piece 3");
        },
    };
    std::uint64_t after = 0;
    EXPECT_THROW(run_in_step(10, jobs, [&](std::uint64_t) { ++after; }), std::runtime_error);
    EXPECT_EQ(others.load(), 10u);
    EXPECT_EQ(after, 10u);
}

TEST(RunJobs, EveryJobRunsAndTheFirstExceptionComesBack) {
    std::atomic<int> ran{0};
    const std::function<void()> jobs[] = {
        [&] { ++ran; },
        [&] { ++ran; throw std::logic_error("second"); },
        [&] { ++ran; throw std::runtime_error("third"); },
    };
    EXPECT_THROW(run_jobs(jobs), std::logic_error);
    EXPECT_EQ(ran.load(), 3);
}

}  // namespace
}  // namespace quillon
