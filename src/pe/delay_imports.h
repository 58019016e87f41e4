// The delay-load import directory: descriptors up to the one whose DLL name
// is 0. Attribute bit 0 set means the fields hold RVAs; clear, they hold
// virtual addresses (the old form), converted here by subtracting the image
// base.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"
#include "image/rva_map.h"

namespace quillon {

struct DelayImportDescriptor {
    std::uint32_t Attributes = 0;
    std::uint32_t DllNameRVA = 0;
    std::uint32_t ModuleHandleRVA = 0;
    std::uint32_t ImportAddressTableRVA = 0;
    std::uint32_t ImportNameTableRVA = 0;
    std::uint32_t BoundImportAddressTableRVA = 0;
    std::uint32_t UnloadInformationTableRVA = 0;
    std::uint32_t TimeDateStamp = 0;
    bool rva_form = false;                // Attributes bit 0
    std::uint64_t address_base = 0;       // 0, or the image base for the old form
    std::uint32_t name_offset = 0;        // 0: the DLL name lies in no section
    std::uint32_t name_table_offset = 0;  // 0: the name table lies in no section
    // The fields above as RVAs, whichever form the descriptor has.
    std::uint32_t rva(std::uint32_t field) const { return static_cast<std::uint32_t>(field - address_base); }
};

class DelayImportCursor {
public:
    DelayImportCursor(const ImageBuffer& image, const RvaMap& map, std::uint64_t offset, std::uint64_t image_base)
        : image_(image), map_(map), offset_(offset), image_base_(image_base) {}
    std::optional<DelayImportDescriptor> next();

private:
    const ImageBuffer& image_;
    const RvaMap& map_;
    std::uint64_t offset_;
    std::uint64_t image_base_;
};

}  // namespace quillon
