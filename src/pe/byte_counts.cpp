/*
 * Tallies byte values over any number of add() calls and works out the Shannon entropy of what has
 * been tallied so far. add() raises counts_ and total_ together, and entropy() depends on that,
 * since it divides one by the other.
 */
#include "pe/byte_counts.h"

#include <algorithm>
#include <cmath>

namespace quillon {

void ByteCounts::add(std::span<const std::uint8_t> bytes) {
    // Four tables, so that runs of one value do not wait on the same counter.
    std::array<std::array<std::uint32_t, 256>, 4> partial{};
    constexpr std::size_t block = std::size_t{1} << 30;  // under 2^32 counts in each table
    for (std::size_t start = 0; start < bytes.size(); start += block) {
        const std::span<const std::uint8_t> piece = bytes.subspan(start, std::min(block, bytes.size() - start));
        std::size_t at = 0;
        for (; at + 4 <= piece.size(); at += 4) {
            ++partial[0][piece[at]];
            ++partial[1][piece[at + 1]];
            ++partial[2][piece[at + 2]];
            ++partial[3][piece[at + 3]];
        }
        // The last one to three bytes go to the first table. A full block is a multiple of 4, so
        // just the final piece can leave any.
        for (; at < piece.size(); ++at) ++partial[0][piece[at]];
        for (auto& table : partial) {
            for (unsigned value = 0; value < 256; ++value) counts_[value] += table[value];
            table.fill(0);
        }
    }
    total_ += bytes.size();
}

double ByteCounts::entropy() const {
    if (total_ == 0) return 0.0;
    double entropy = 0.0;
    const double total = static_cast<double>(total_);
    for (const std::uint64_t count : counts_) {
        // log2(0) is minus infinity, and 0 times that is NaN, which would spoil the sum.
        if (count == 0) continue;
        const double p = static_cast<double>(count) / total;
        entropy -= p * std::log2(p);
    }
    return entropy;
}

}  // namespace quillon
