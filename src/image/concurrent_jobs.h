// Independent pieces of work run side by side where the machine has more
// than one core and the platform's C++ library has threads (the Windows
// builds' does not: there they run one after the other).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace quillon {

// Runs every job and returns when all have ended, side by side unless
// `concurrently` is false (work too small to pay for starting threads). When
// jobs throw, the first one's exception (in the order given) is thrown again
// here.
void run_jobs(std::span<const std::function<void()>> jobs, bool concurrently = true);

// Runs every job on pieces 0 to count - 1 in step: no job starts a piece
// before all have finished the one before, so that they read the same bytes
// while those are fresh, and a file is read once however many jobs share it.
// After each piece, once every job is done with it, `after_piece` is called
// with its number (it must not throw). Exceptions as for run_jobs (a job that
// throws does no further piece).
void run_in_step(std::uint64_t count, std::span<const std::function<void(std::uint64_t piece)>> jobs,
                 const std::function<void(std::uint64_t piece)>& after_piece, bool concurrently = true);

}  // namespace quillon
