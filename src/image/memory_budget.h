// Bytes of memory that every thread of a run draws on together: each
// reservation either fits under the limit with all the others, or is refused
// whole. Streams and files that are read into memory reserve from one such
// budget, so that their sum, not each of them, stays under the bound.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillon {

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Takes `bytes` more when the total stays at or under the limit; false,
    // taking nothing, otherwise.
    bool reserve(std::uint64_t bytes);
    // Returns bytes taken by reserve().
    void give_back(std::uint64_t bytes);

    std::uint64_t limit() const { return limit_; }
    std::uint64_t reserved() const { return reserved_.load(); }

private:
    const std::uint64_t limit_;
    std::atomic<std::uint64_t> reserved_{0};
};

// The budget of the whole process for input held in memory: stream_bound().
MemoryBudget& input_budget();

}  // namespace quillon
