// How often each byte value occurs in a run of bytes, and the Shannon
// entropy that follows from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quillon {

class ByteCounts {
public:
    void add(std::span<const std::uint8_t> bytes);
    std::uint64_t total() const { return total_; }
    // In bits per byte, from 0 (one value throughout, or no bytes) to 8.
    double entropy() const;

private:
    std::array<std::uint64_t, 256> counts_{};
    std::uint64_t total_ = 0;
};

}  // namespace quillon
