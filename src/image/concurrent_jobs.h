// Independent pieces of work run side by side where the machine has more
// than one core and the platform's C++ library has threads (the Windows
// builds' does not: there they run one after the other).
#pragma once

#include <functional>
#include <span>

namespace quillon {

// Runs every job and returns when all have ended. When jobs throw, the
// first one's exception (in the order given) is thrown again here.
void run_jobs(std::span<const std::function<void()>> jobs);

}  // namespace quillon
