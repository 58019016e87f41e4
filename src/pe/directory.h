// Where a data directory lies: the one rule every directory walk starts from.
#pragma once

#include <cstdint>

#include "image/rva_map.h"

namespace quillon {

struct DirectoryLocation {
    enum class Place {
        Absent,        // RVA 0
        NotInSection,  // an RVA that no section holds
        At,            // `offset` in the file (not yet checked against its size)
    };
    Place place = Place::Absent;
    std::uint32_t rva = 0;
    std::uint32_t offset = 0;
};

inline DirectoryLocation locate_directory(const RvaMap& map, std::uint32_t rva) {
    if (rva == 0) return {DirectoryLocation::Place::Absent, 0, 0};
    const std::uint32_t offset = map.to_offset(rva);
    if (offset == 0) return {DirectoryLocation::Place::NotInSection, rva, 0};
    return {DirectoryLocation::Place::At, rva, offset};
}

}  // namespace quillon
