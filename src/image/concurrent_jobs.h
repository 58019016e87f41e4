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

// Runs every job on pieces 0 to count - 1, each job's pieces in order, the
// jobs side by side on as many threads as there are cores (and jobs). A
// thread that is free takes the job furthest behind, so that jobs of unequal
// cost keep every core busy and end together, and no job starts a piece
// `window` or more pieces ahead of the one furthest behind, so that they
// read the same bytes while those are fresh and a file is read once however
// many jobs share it. (With a window of 1 the jobs go in step.) Once every
// job is done with a piece, `after_piece` is called with its number, the
// pieces in order (it must not throw). Exceptions as for run_jobs (a job that
// throws does no further piece).
void run_pieces(std::uint64_t count, std::span<const std::function<void(std::uint64_t piece)>> jobs,
                const std::function<void(std::uint64_t piece)>& after_piece, std::uint64_t window,
                bool concurrently = true);

}  // namespace quillon
