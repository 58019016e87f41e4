// The bound import directory: for each DLL the time stamp it was bound
// against, and the DLLs it forwards to. It usually lies in the headers, where
// an RVA is its own file offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"

namespace quillon {

struct BoundImport {
    std::uint32_t TimeDateStamp = 0;
    std::uint16_t OffsetModuleName = 0;
    std::uint16_t NumberOfModuleForwarderRefs = 0;  // 0 for a forwarder reference itself
    bool forwarder_ref = false;                     // one of the references after a descriptor
    std::string_view name;                          // at the directory's start + OffsetModuleName
};

// The file offset of an RVA that may lie in the headers (below
// SizeOfHeaders, where no section maps it); 0 where it lies nowhere.
std::uint64_t offset_in_image(const RvaMap& map, const OptionalHeader& header, std::uint32_t rva);

class BoundImportCursor {
public:
    BoundImportCursor(const ImageBuffer& image, std::uint64_t offset)
        : image_(image), start_(offset), offset_(offset) {}
    // The descriptors and, after each, its forwarder references, up to the
    // all-zero descriptor; the offset error where they leave the file.
    std::optional<BoundImport> next();

private:
    const ImageBuffer& image_;
    std::uint64_t start_;
    std::uint64_t offset_;
    std::uint32_t refs_left_ = 0;
};

}  // namespace quillon
