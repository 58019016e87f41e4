/*
 * Counts reserved bytes against one shared limit by compare-and-swap.
 */
#include "image/memory_budget.h"

#include "image/image_buffer.h"

namespace quillon {

bool MemoryBudget::reserve(std::uint64_t bytes) {
    std::uint64_t now = reserved_.load();
    do {
        // The first test keeps the subtraction from wrapping: limit 100, now 70, bytes 40 gives 70
        // > 60, refused.
        if (bytes > limit_ || now > limit_ - bytes) return false;
    } while (!reserved_.compare_exchange_weak(now, now + bytes));
    return true;
}

void MemoryBudget::give_back(std::uint64_t bytes) { reserved_.fetch_sub(bytes); }

MemoryBudget& input_budget() {
    // The first call fixes the limit for good.
    static MemoryBudget budget(stream_bound());
    return budget;
}

}  // namespace quillon
