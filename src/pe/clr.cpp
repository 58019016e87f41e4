#include "pe/clr.h"

#include "image/byte_order.h"

namespace quillon {
namespace {

struct IMAGE_COR20_HEADER {
    static constexpr std::uint64_t size = 72;
};
struct MetadataRootFixed {
    static constexpr std::uint64_t size = 16;  // signature, versions, reserved, Length
};
struct MetadataRootTail {
    static constexpr std::uint64_t size = 4;  // Flags, Streams
};
struct StreamHeaderFixed {
    static constexpr std::uint64_t size = 8;  // Offset, Size; the name follows
};

constexpr std::uint32_t metadata_signature = 0x424A5342;  // "BSJB"
constexpr std::uint64_t longest_stream_name = 32;

DataDirectoryEntry entry_at(const std::uint8_t* p) { return {load_u32(p), load_u32(p + 4)}; }

}  // namespace

ClrHeader decode_clr_header(const ImageBuffer& image, std::uint64_t offset) {
    const std::uint8_t* p = image.view<IMAGE_COR20_HEADER>(offset);
    ClrHeader clr;
    clr.cb = load_u32(p);
    clr.MajorRuntimeVersion = load_u16(p + 4);
    clr.MinorRuntimeVersion = load_u16(p + 6);
    clr.MetaData = entry_at(p + 8);
    clr.Flags = load_u32(p + 16);
    clr.EntryPointToken = load_u32(p + 20);
    clr.Resources = entry_at(p + 24);
    clr.StrongNameSignature = entry_at(p + 32);
    clr.CodeManagerTable = entry_at(p + 40);
    clr.VTableFixups = entry_at(p + 48);
    clr.ExportAddressTableJumps = entry_at(p + 56);
    clr.ManagedNativeHeader = entry_at(p + 64);
    return clr;
}

std::optional<MetadataRoot> decode_metadata_root(const ImageBuffer& image, const RvaMap& map, const ClrHeader& clr) {
    if (clr.MetaData.VirtualAddress == 0) return std::nullopt;
    const std::uint32_t offset = map.to_offset(clr.MetaData.VirtualAddress);
    if (offset == 0) return std::nullopt;
    const std::uint8_t* p = image.view<MetadataRootFixed>(offset);
    if (load_u32(p) != metadata_signature) return std::nullopt;
    MetadataRoot root;
    root.offset = offset;
    root.MajorVersion = load_u16(p + 4);
    root.MinorVersion = load_u16(p + 6);
    const std::uint32_t length = load_u32(p + 12);
    const std::uint64_t version = std::uint64_t{offset} + MetadataRootFixed::size;
    // Scanned no further than its Length.
    root.Version = image.cstring(version, length);
    const std::uint64_t tail = version + length;
    const std::uint8_t* t = image.view<MetadataRootTail>(tail);
    root.Flags = load_u16(t);
    root.Streams = load_u16(t + 2);
    root.first_stream = tail + MetadataRootTail::size;
    return root;
}

std::optional<MetadataStream> MetadataStreamCursor::next() {
    if (left_ == 0) return std::nullopt;
    --left_;
    const std::uint8_t* p = image_.view<StreamHeaderFixed>(offset_);
    MetadataStream stream;
    stream.Offset = load_u32(p);
    stream.Size = load_u32(p + 4);
    // Scanned no further than the longest name a stream may have.
    stream.Name = image_.cstring(offset_ + StreamHeaderFixed::size, longest_stream_name);
    // The name with its NUL, padded to a multiple of 4.
    offset_ += StreamHeaderFixed::size + (stream.Name.size() + 1 + 3) / 4 * 4;
    return stream;
}

}  // namespace quillon
