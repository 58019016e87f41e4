// The export directory: its fixed record, and a cursor over its names.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"
#include "image/rva_map.h"

namespace quillon {

struct ExportDirectory {
    std::uint32_t Characteristics = 0;
    std::uint32_t TimeDateStamp = 0;
    std::uint16_t MajorVersion = 0;
    std::uint16_t MinorVersion = 0;
    std::uint32_t Name = 0;
    std::uint32_t Base = 0;
    std::uint32_t NumberOfFunctions = 0;
    std::uint32_t NumberOfNames = 0;
    std::uint32_t AddressOfFunctions = 0;
    std::uint32_t AddressOfNames = 0;
    std::uint32_t AddressOfNameOrdinals = 0;
};

// The 40-byte record at `offset`; the offset error when it does not fit.
ExportDirectory decode_export_directory(const ImageBuffer& image, std::uint64_t offset);

struct ExportName {
    // Base plus the entry of the ordinal table, wrapping in 32 bits; not
    // checked against NumberOfFunctions.
    std::uint32_t ordinal = 0;
    std::uint32_t name_rva = 0;
    std::uint32_t name_offset = 0;  // 0 when the name lies in no section
};

// The name pointer table and the ordinal table side by side.
class ExportNameCursor {
public:
    // Both tables are bounded here, whole: the offset error when either runs
    // past the end of the file. When either lies in no section there are no
    // names to walk.
    ExportNameCursor(const ImageBuffer& image, const RvaMap& map, const ExportDirectory& directory);
    std::optional<ExportName> next();

private:
    const RvaMap& map_;
    const std::uint8_t* names_ = nullptr;
    const std::uint8_t* ordinals_ = nullptr;
    std::uint32_t base_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t index_ = 0;
};

}  // namespace quillon
