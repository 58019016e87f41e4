// The RVA-to-offset mapping of rva_to_offset, answered in logarithmic time
// for large section tables: an image with tens of thousands of sections and
// a million imports must not cost their product.
#pragma once

#include <cstdint>
#include <vector>

namespace quillon {

class RvaMap {
public:
    enum class Strategy {
        Automatic,  // scan small tables, index large ones
        Scan,       // always rva_to_offset
        Indexed,    // always the index
    };

    // `sections` must point at `count` whole IMAGE_SECTION_HEADER records,
    // and outlive the map.
    RvaMap(const std::uint8_t* sections, std::uint16_t count, Strategy strategy = Strategy::Automatic);

    // Exactly rva_to_offset(sections, count, rva): 0 when no section holds it.
    std::uint32_t to_offset(std::uint32_t rva) const;

    // Tables up to this many sections are scanned: building the index would
    // cost more than it saves.
    static constexpr std::uint16_t scan_limit = 16;

private:
    // The address space cut into elementary ranges; each range runs from its
    // `start` to the next one's and is held by the first section in table
    // order that covers it, if any.
    struct Range {
        std::uint32_t start;
        std::uint32_t delta;  // PointerToRawData - VirtualAddress of that section
        bool mapped;
    };

    void build_index();

    const std::uint8_t* sections_;
    std::uint16_t count_;
    bool indexed_ = false;
    std::vector<Range> ranges_;
};

}  // namespace quillon
