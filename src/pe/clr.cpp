/*
 * Decodes the .NET header of a managed image, then the metadata root and the stream headers that
 * follow it. decode_clr_header works from a file offset, and decode_metadata_root maps the
 * header's MetaData address to a file offset through the RvaMap. A MetadataStreamCursor then
 * starts at the root's first_stream and yields as many headers as Streams counts. Version and Name
 * are string views, so the bytes they refer to must outlive them.
 */
#include "pe/clr.h"

#include "image/pe_format.h"

namespace quillon {
namespace {

struct IMAGE_COR20_HEADER : Record<72> {
    using cb = Field<std::uint32_t, 0>;
    using MajorRuntimeVersion = Field<std::uint16_t, 4>;
    using MinorRuntimeVersion = Field<std::uint16_t, 6>;
    using MetaData = Field<pe::IMAGE_DATA_DIRECTORY, 8>;
    using Flags = Field<std::uint32_t, 16>;
    using EntryPointToken = Field<std::uint32_t, 20>;  // or EntryPointRVA
    using Resources = Field<pe::IMAGE_DATA_DIRECTORY, 24>;
    using StrongNameSignature = Field<pe::IMAGE_DATA_DIRECTORY, 32>;
    using CodeManagerTable = Field<pe::IMAGE_DATA_DIRECTORY, 40>;
    using VTableFixups = Field<pe::IMAGE_DATA_DIRECTORY, 48>;
    using ExportAddressTableJumps = Field<pe::IMAGE_DATA_DIRECTORY, 56>;
    using ManagedNativeHeader = Field<pe::IMAGE_DATA_DIRECTORY, 64>;
    using all_fields =
        FieldList<cb, MajorRuntimeVersion, MinorRuntimeVersion, MetaData, Flags, EntryPointToken, Resources,
                  StrongNameSignature, CodeManagerTable, VTableFixups, ExportAddressTableJumps, ManagedNativeHeader>;
};
// The widths add up: 4 + 2 + 2 + 8 + 4 + 4 = 24 bytes, then six directories of 8 make 72, the size
// given to Record. A new field must also go into all_fields.
static_assert(fields_tile<IMAGE_COR20_HEADER>());

// The metadata root up to its version string, which Length gives room for.
struct MetadataRootFixed : Record<16> {
    using Signature = Field<std::uint32_t, 0>;
    using MajorVersion = Field<std::uint16_t, 4>;
    using MinorVersion = Field<std::uint16_t, 6>;
    using Reserved = Field<std::uint32_t, 8>;
    using Length = Field<std::uint32_t, 12>;
    using all_fields = FieldList<Signature, MajorVersion, MinorVersion, Reserved, Length>;
};
static_assert(fields_tile<MetadataRootFixed>());

// The metadata root after its version string.
struct MetadataRootTail : Record<4> {
    using Flags = Field<std::uint16_t, 0>;
    using Streams = Field<std::uint16_t, 2>;
    using all_fields = FieldList<Flags, Streams>;
};
static_assert(fields_tile<MetadataRootTail>());

// A stream header up to its name, which is padded to a multiple of 4.
struct StreamHeaderFixed : Record<8> {
    using Offset = Field<std::uint32_t, 0>;
    using Size = Field<std::uint32_t, 4>;
    using all_fields = FieldList<Offset, Size>;
};
static_assert(fields_tile<StreamHeaderFixed>());

// Read as a little-endian number, so the bytes in the file are 42 53 4A 42.
constexpr std::uint32_t metadata_signature = 0x424A5342;  // "BSJB"
// Bounds the scan for a name's NUL, so that a name without one does not run on through the file.
constexpr std::uint64_t longest_stream_name = 32;

// The directory that field F of the record at `record` holds.
template <typename F>
DataDirectoryEntry directory(const std::uint8_t* record) {
    using Directory = pe::IMAGE_DATA_DIRECTORY;
    // Both halves are placed relative to F: for MetaData at 8, the address is read at 8 and the
    // size at 12.
    return {load<Nested<F, Directory::VirtualAddress>>(record), load<Nested<F, Directory::Size>>(record)};
}

}  // namespace

ClrHeader decode_clr_header(const ImageBuffer& image, std::uint64_t offset) {
    using Layout = IMAGE_COR20_HEADER;
    // One view covers the whole 72-byte record, and the loads below all read from it. cb is handed
    // on as stored and does not change how much is read.
    const std::uint8_t* record = image.view<Layout>(offset);
    ClrHeader clr;
    clr.cb = load<Layout::cb>(record);
    clr.MajorRuntimeVersion = load<Layout::MajorRuntimeVersion>(record);
    clr.MinorRuntimeVersion = load<Layout::MinorRuntimeVersion>(record);
    clr.MetaData = directory<Layout::MetaData>(record);
    clr.Flags = load<Layout::Flags>(record);
    clr.EntryPointToken = load<Layout::EntryPointToken>(record);
    clr.Resources = directory<Layout::Resources>(record);
    clr.StrongNameSignature = directory<Layout::StrongNameSignature>(record);
    clr.CodeManagerTable = directory<Layout::CodeManagerTable>(record);
    clr.VTableFixups = directory<Layout::VTableFixups>(record);
    clr.ExportAddressTableJumps = directory<Layout::ExportAddressTableJumps>(record);
    clr.ManagedNativeHeader = directory<Layout::ManagedNativeHeader>(record);
    return clr;
}

std::optional<MetadataRoot> decode_metadata_root(const ImageBuffer& image, const RvaMap& map, const ClrHeader& clr) {
    // Address 0 marks an absent directory, so there is nothing to map.
    if (clr.MetaData.VirtualAddress == 0) return std::nullopt;
    const std::uint32_t offset = map.to_offset(clr.MetaData.VirtualAddress);
    // Offset 0 stands for an address that maps nowhere. No root can lie there, since an image
    // begins with its DOS header.
    if (offset == 0) return std::nullopt;
    using Fixed = MetadataRootFixed;
    const std::uint8_t* fixed = image.view<Fixed>(offset);
    // Tested before Length is used, because Length decides where the later reads go.
    if (load<Fixed::Signature>(fixed) != metadata_signature) return std::nullopt;
    MetadataRoot root;
    root.offset = offset;
    root.MajorVersion = load<Fixed::MajorVersion>(fixed);
    root.MinorVersion = load<Fixed::MinorVersion>(fixed);
    const std::uint32_t length = load<Fixed::Length>(fixed);
    // Summed in 64 bits: a 32-bit offset near its maximum plus 16 and Length would wrap otherwise.
    const std::uint64_t version = std::uint64_t{offset} + Fixed::size;
    // Scanned no further than its Length.
    root.Version = image.cstring(version, length);
    using Tail = MetadataRootTail;
    // Steps by Length, not by the size of Version, because Length includes the NUL and padding.
    // With the root at 0x200 and "v4.0.30319" in a Length of 12, the version lies at 0x210, the
    // tail at 0x21C and the first stream header at 0x220.
    const std::uint64_t tail_offset = version + length;
    const std::uint8_t* tail = image.view<Tail>(tail_offset);
    root.Flags = load<Tail::Flags>(tail);
    root.Streams = load<Tail::Streams>(tail);
    root.first_stream = tail_offset + Tail::size;
    return root;
}

// Headers vary in length, so each one can be found only by reading the one before it. "#~" takes
// (2 + 1 + 3) / 4 * 4 = 4 bytes, a step of 12 with the fixed part; "#Strings" takes 12, a step of
// 20.
std::optional<MetadataStream> MetadataStreamCursor::next() {
    if (left_ == 0) return std::nullopt;
    --left_;
    using Fixed = StreamHeaderFixed;
    const std::uint8_t* fixed = image_.view<Fixed>(offset_);
    MetadataStream stream;
    stream.Offset = load<Fixed::Offset>(fixed);
    stream.Size = load<Fixed::Size>(fixed);
    // Scanned no further than the longest name a stream may have.
    stream.Name = image_.cstring(offset_ + Fixed::size, longest_stream_name);
    // The name with its NUL, padded to a multiple of 4.
    offset_ += Fixed::size + (stream.Name.size() + 1 + 3) / 4 * 4;
    return stream;
}

}  // namespace quillon
