#include "image/rva_map.h"

#include <algorithm>
#include <functional>
#include <queue>

#include "image/pe_format.h"
#include "image/rva.h"

namespace quillon {

RvaMap::RvaMap(const std::uint8_t* sections, std::uint16_t count, Strategy strategy)
    : sections_(sections), count_(count) {
    if (strategy == Strategy::Indexed || (strategy == Strategy::Automatic && count > scan_limit)) {
        build_index();
    }
}

namespace {

struct Extent {
    std::uint32_t index;  // place in the section table: lower wins
    std::uint64_t start;
    std::uint64_t end;  // exclusive, at most 0xFFFFFFFF
    std::uint32_t delta;
};

}  // namespace

void RvaMap::build_index() {
    using Header = pe::IMAGE_SECTION_HEADER;
    std::vector<Extent> extents;
    extents.reserve(count_);
    std::vector<std::uint64_t> boundaries;
    boundaries.reserve(2 * std::size_t{count_});
    for (std::uint32_t i = 0; i < count_; ++i) {
        const std::uint8_t* record = sections_ + i * Header::size;
        const std::uint64_t start = load<Header::VirtualAddress>(record);
        const std::uint64_t end = start + load<Header::VirtualSize>(record);
        // Empty sections hold nothing; nor do those whose 32-bit end wraps.
        if (end == start || end > 0xFFFFFFFFu) continue;
        const auto delta = static_cast<std::uint32_t>(load<Header::PointerToRawData>(record) - start);
        extents.push_back({i, start, end, delta});
        boundaries.push_back(start);
        boundaries.push_back(end);
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.start < b.start; });

    // Sweep the boundaries upwards, keeping the sections that have begun in a
    // heap ordered by table index; those that have ended are dropped lazily
    // when they reach the top.
    auto later_in_table = [&](std::size_t a, std::size_t b) { return extents[a].index > extents[b].index; };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later_in_table)> open(later_in_table);
    std::size_t next = 0;
    ranges_.clear();
    ranges_.push_back({0, 0, false});
    std::uint32_t holder = UINT32_MAX;  // table index of the last range's section
    for (const std::uint64_t boundary : boundaries) {
        while (next < extents.size() && extents[next].start == boundary) open.push(next++);
        while (!open.empty() && extents[open.top()].end <= boundary) open.pop();
        const std::uint32_t winner = open.empty() ? UINT32_MAX : extents[open.top()].index;
        if (winner == holder) continue;
        holder = winner;
        const auto start = static_cast<std::uint32_t>(boundary);
        if (open.empty()) {
            ranges_.push_back({start, 0, false});
        } else {
            ranges_.push_back({start, extents[open.top()].delta, true});
        }
    }
    indexed_ = true;
}

std::uint32_t RvaMap::to_offset(std::uint32_t rva) const {
    if (!indexed_) return rva_to_offset(sections_, count_, rva);
    // The last range that starts at or below rva; ranges_[0] starts at 0.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), rva,
                                        [](std::uint32_t value, const Range& r) { return value < r.start; });
    const Range& range = *(after - 1);
    return range.mapped ? range.delta + rva : 0;  // wraps like rva_to_offset
}

}  // namespace quillon
