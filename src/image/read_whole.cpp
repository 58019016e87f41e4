#include "image/read_whole.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace quillon {
namespace {

constexpr std::uint64_t initial_capacity = 64 * 1024;

// Kept just before a buffer's bytes: the budget they were reserved from, so
// that releasing the buffer gives them back.
struct alignas(std::max_align_t) BudgetTag {
    MemoryBudget* budget;
};
constexpr std::size_t tag_size = sizeof(BudgetTag);

void release_reserved(std::uint8_t* bytes, std::uint64_t size) {
    if (bytes == nullptr) return;
    std::uint8_t* block = bytes - tag_size;
    MemoryBudget* budget = std::launder(reinterpret_cast<BudgetTag*>(block))->budget;
    std::free(block);
    budget->give_back(size);
}

// A block that grows as the input is read, and its share of the budget,
// both given back on every way out but finish().
class GrowingBlock {
public:
    explicit GrowingBlock(MemoryBudget& budget) : budget_(budget) {}
    ~GrowingBlock() {
        std::free(block_);
        budget_.give_back(reserved_);
    }
    GrowingBlock(const GrowingBlock&) = delete;
    GrowingBlock& operator=(const GrowingBlock&) = delete;

    std::uint64_t capacity() const { return reserved_; }
    std::uint8_t* bytes() const { return block_ + tag_size; }

    // False, with the block as it was, when the budget or the allocator
    // refuses.
    bool grow_to(std::uint64_t capacity) {
        if (capacity < reserved_ || capacity > std::numeric_limits<std::size_t>::max() - tag_size) return false;
        if (!budget_.reserve(capacity - reserved_)) return false;
        void* moved = std::realloc(block_, static_cast<std::size_t>(capacity) + tag_size);
        if (moved == nullptr) {
            budget_.give_back(capacity - reserved_);
            return false;
        }
        block_ = static_cast<std::uint8_t*>(moved);
        reserved_ = capacity;
        return true;
    }

    // The first `used` bytes as a buffer that holds exactly its size of the
    // budget; the rest goes back.
    ImageBuffer finish(std::uint64_t used) {
        if (used == 0) return ImageBuffer();
        // Should the block not shrink, the budget still counts only what is
        // used: the slack is never touched.
        if (void* shrunk = std::realloc(block_, static_cast<std::size_t>(used) + tag_size)) {
            block_ = static_cast<std::uint8_t*>(shrunk);
        }
        budget_.give_back(reserved_ - used);
        reserved_ = 0;
        new (block_) BudgetTag{&budget_};
        std::uint8_t* data = block_ + tag_size;
        block_ = nullptr;
        return ImageBuffer(data, used, release_reserved);
    }

private:
    MemoryBudget& budget_;
    std::uint8_t* block_ = nullptr;
    std::uint64_t reserved_ = 0;
};

[[noreturn]] void read_failed(std::uint64_t used) {
    // Some platforms open a directory and only fail the first read.
    if (used == 0 && errno == EISDIR) fail(Failure::CannotOpen, open_problem_value(OpenProblem::Folder, EISDIR));
    fail(Failure::CannotRead);
}

}  // namespace

ImageBuffer read_whole(std::FILE* file, std::uint64_t size_hint, MemoryBudget& budget) {
    const std::uint64_t limit = budget.limit();
    // A file measured past the whole budget cannot fit, however the others fare.
    if (size_hint > limit) fail(Failure::TooLarge);
    const std::uint64_t first = std::min(size_hint == 0 ? initial_capacity : size_hint, limit);
    GrowingBlock block(budget);
    if (!block.grow_to(first)) fail(Failure::TooLarge);

    std::uint64_t used = 0;
    for (;;) {
        if (used == block.capacity()) {
            // Full: one byte more says whether the input goes on.
            std::uint8_t next = 0;
            if (std::fread(&next, 1, 1, file) != 1) {
                if (std::ferror(file)) read_failed(used);
                break;
            }
            const std::uint64_t capacity = block.capacity();
            const std::uint64_t grown = capacity >= limit / 2 ? limit : std::max(capacity * 2, initial_capacity);
            if (grown <= capacity || !block.grow_to(grown)) fail(Failure::TooLarge);
            block.bytes()[used++] = next;
        }
        const auto wanted = static_cast<std::size_t>(block.capacity() - used);
        const std::size_t got = std::fread(block.bytes() + used, 1, wanted, file);
        used += got;
        if (got == wanted) continue;
        if (std::ferror(file)) read_failed(used);
        break;  // end of file
    }
    return block.finish(used);
}

}  // namespace quillon
