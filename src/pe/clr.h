// The .NET (CLR) header of a managed image, its metadata root and the root's
// stream headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"

namespace quillon {

struct ClrHeader {
    std::uint32_t cb = 0;
    std::uint16_t MajorRuntimeVersion = 0;
    std::uint16_t MinorRuntimeVersion = 0;
    DataDirectoryEntry MetaData;
    std::uint32_t Flags = 0;
    std::uint32_t EntryPointToken = 0;  // or an RVA, with NATIVE_ENTRYPOINT
    DataDirectoryEntry Resources;
    DataDirectoryEntry StrongNameSignature;
    DataDirectoryEntry CodeManagerTable;
    DataDirectoryEntry VTableFixups;
    DataDirectoryEntry ExportAddressTableJumps;
    DataDirectoryEntry ManagedNativeHeader;
};

ClrHeader decode_clr_header(const ImageBuffer& image, std::uint64_t offset);

struct MetadataStream {
    std::uint32_t Offset = 0;  // from the metadata root
    std::uint32_t Size = 0;
    std::string_view Name;  // "#~", "#Strings", "#US", "#GUID", "#Blob"...
};

struct MetadataRoot {
    std::uint64_t offset = 0;
    std::uint16_t MajorVersion = 0;
    std::uint16_t MinorVersion = 0;
    std::string_view Version;  // "v4.0.30319": up to its NUL, within Length
    std::uint16_t Flags = 0;
    std::uint16_t Streams = 0;
    std::uint64_t first_stream = 0;  // file offset of the first stream header
};

// The metadata root the header points at, when it lies in a section and
// begins with the BSJB signature; nothing otherwise.
std::optional<MetadataRoot> decode_metadata_root(const ImageBuffer& image, const RvaMap& map, const ClrHeader& clr);

class MetadataStreamCursor {
public:
    MetadataStreamCursor(const ImageBuffer& image, const MetadataRoot& root)
        : image_(image), offset_(root.first_stream), left_(root.Streams) {}
    // The next stream header; the offset error where they leave the file.
    std::optional<MetadataStream> next();

private:
    const ImageBuffer& image_;
    std::uint64_t offset_;
    std::uint32_t left_;
};

}  // namespace quillon
