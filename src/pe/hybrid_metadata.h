// The hybrid metadata of an ARM64EC or ARM64X image (IMAGE_ARM64EC_METADATA),
// which the load configuration's CHPEMetadataPointer addresses: the image's
// code ranges with the architecture of each, the entry points of ranges,
// the redirections of x64 entry points, the auxiliary IAT and the entry
// point of the other architecture. Its tables are counted by the record
// itself; each is checked against the file once and read one record at a
// time, never copied.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "image/image_buffer.h"
#include "pe/directory.h"

namespace quillon {

// The record's fields in their order, each 32 bits wide: the first 20 are
// those of version 1, the last 3 came with version 2.
enum class HybridField : std::uint8_t {
    Version,
    CodeMap,
    CodeMapCount,
    CodeRangesToEntryPoints,
    RedirectionMetadata,
    os_arm64x_dispatch_call_no_redirect,
    os_arm64x_dispatch_ret,
    os_arm64x_dispatch_call,
    os_arm64x_dispatch_icall,
    os_arm64x_dispatch_icall_cfg,
    AlternateEntryPoint,
    AuxiliaryIAT,
    CodeRangesToEntryPointsCount,
    RedirectionMetadataCount,
    GetX64InformationFunctionPointer,
    SetX64InformationFunctionPointer,
    ExtraRFETable,
    ExtraRFETableSize,
    os_arm64x_dispatch_fptr,
    AuxiliaryIATCopy,
    AuxiliaryDelayloadIAT,
    AuxiliaryDelayloadIATCopy,
    HybridImageInfoBitfield,
};
inline constexpr unsigned hybrid_field_count = 23;
inline constexpr unsigned hybrid_fields_of_version1 = 20;

// The field's name as the format spells it (the dispatch pointers with
// their two leading underscores).
const char* hybrid_field_name(unsigned index);

struct HybridMetadata {
    std::uint32_t rva = 0;
    std::uint64_t offset = 0;
    // The fields of the record's Version (all 23 for a version past 2) that
    // lie in the file, from Version on.
    unsigned field_count = 0;
    std::array<std::uint32_t, hybrid_field_count> values{};

    // The field's value; 0 when it was not read.
    std::uint32_t operator[](HybridField field) const { return values[static_cast<unsigned>(field)]; }
};

// The record at `offset` (the offset error when not even its Version fits).
HybridMetadata decode_hybrid_metadata(const ImageBuffer& image, std::uint32_t rva, std::uint64_t offset);

// Whether an image of `machine` in the PE32+ layout holds its hybrid
// metadata in this record's layout (the ARM64 and x64 machines and the two
// hybrid ones); an x86 image's CHPE metadata has another.
bool has_arm64ec_metadata_layout(std::uint16_t machine, bool pe32_plus);

// The machine named as the hybrid it is, when `has_hybrid_metadata` or the
// machine itself says so: ARM64EC and ARM64X by their numbers, and an
// ARM64 or x64 image with hybrid metadata as the view of a hybrid image it
// is. Null for any other image.
const char* hybrid_machine_description(std::uint16_t machine, bool has_hybrid_metadata);

// A code range of the code map: the range's architecture is kept in the two
// low bits of its start.
struct CodeRange {
    std::uint32_t StartOffset = 0;  // as stored, with the kind in it
    std::uint32_t Length = 0;
    std::uint32_t start() const { return StartOffset & ~std::uint32_t{3}; }
    unsigned kind() const { return StartOffset & 3; }
};
// "ARM64", "ARM64EC", "AMD64", or nullptr for kind 3, which has no name.
const char* code_range_kind_name(unsigned kind);

struct CodeRangeEntryPoint {
    std::uint32_t StartRva = 0;
    std::uint32_t EndRva = 0;
    std::uint32_t EntryPoint = 0;
};

struct Redirection {
    std::uint32_t Source = 0;
    std::uint32_t Destination = 0;
};

// One of the record's tables: where it lies and how many records it holds.
// Located, its records all lie in the file (the offset error names the
// table's start when they do not) and have been counted once as read.
struct HybridTable {
    DirectoryLocation where;
    std::uint32_t count = 0;
    bool located() const { return where.place == DirectoryLocation::Place::At; }
};

HybridTable locate_code_map(const ImageBuffer& image, const RvaMap& map, const HybridMetadata& metadata);
HybridTable locate_entry_points(const ImageBuffer& image, const RvaMap& map, const HybridMetadata& metadata);
HybridTable locate_redirections(const ImageBuffer& image, const RvaMap& map, const HybridMetadata& metadata);

// Record `index` (below the table's count) of a located table.
CodeRange code_range(const ImageBuffer& image, const HybridTable& table, std::uint32_t index);
CodeRangeEntryPoint code_range_entry_point(const ImageBuffer& image, const HybridTable& table, std::uint32_t index);
Redirection redirection(const ImageBuffer& image, const HybridTable& table, std::uint32_t index);

}  // namespace quillon
