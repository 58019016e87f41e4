/*
 * Reads the hybrid metadata record as a run of 32-bit values, then the three tables it points at.
 * decode_hybrid_metadata fills the values, the locate functions pair an address with a count from
 * them and check the whole run against the file, and the record readers then use plain pointer
 * arithmetic. A reader therefore needs a table that its matching locate function returned as
 * located, and an index below the count; it tests neither.
 */
#include "pe/hybrid_metadata.h"

#include "image/field.h"

namespace quillon {
namespace {

// One 32-bit field of the record, read alone: the record is only as long
// as its Version makes it, and only what lies in the file is read.
struct HybridValue : Record<4> {
    using Value = Field<std::uint32_t, 0>;
    using all_fields = FieldList<Value>;
};
static_assert(fields_tile<HybridValue>());

// This and the next two records describe bytes in the file and hold no data. Their size is the
// stride record_at steps by, so a wrong size would misplace each record after the first.
struct IMAGE_ARM64EC_CODE_RANGE : Record<8> {
    using StartOffset = Field<std::uint32_t, 0>;
    using Length = Field<std::uint32_t, 4>;
    using all_fields = FieldList<StartOffset, Length>;
};
static_assert(fields_tile<IMAGE_ARM64EC_CODE_RANGE>());

struct IMAGE_ARM64EC_CODE_RANGE_ENTRY_POINT : Record<12> {
    using StartRva = Field<std::uint32_t, 0>;
    using EndRva = Field<std::uint32_t, 4>;
    using EntryPoint = Field<std::uint32_t, 8>;
    using all_fields = FieldList<StartRva, EndRva, EntryPoint>;
};
static_assert(fields_tile<IMAGE_ARM64EC_CODE_RANGE_ENTRY_POINT>());

struct IMAGE_ARM64EC_REDIRECTION_ENTRY : Record<8> {
    using Source = Field<std::uint32_t, 0>;
    using Destination = Field<std::uint32_t, 4>;
    using all_fields = FieldList<Source, Destination>;
};
static_assert(fields_tile<IMAGE_ARM64EC_REDIRECTION_ENTRY>());

// Indexed by HybridField's numeric value, so the order must follow the enum. The array bound
// rejects a surplus name, but a forgotten one would leave a null at the end.
constexpr const char* field_names[hybrid_field_count] = {
    "Version",
    "CodeMap",
    "CodeMapCount",
    "CodeRangesToEntryPoints",
    "RedirectionMetadata",
    "__os_arm64x_dispatch_call_no_redirect",
    "__os_arm64x_dispatch_ret",
    "__os_arm64x_dispatch_call",
    "__os_arm64x_dispatch_icall",
    "__os_arm64x_dispatch_icall_cfg",
    "AlternateEntryPoint",
    "AuxiliaryIAT",
    "CodeRangesToEntryPointsCount",
    "RedirectionMetadataCount",
    "GetX64InformationFunctionPointer",
    "SetX64InformationFunctionPointer",
    "ExtraRFETable",
    "ExtraRFETableSize",
    "__os_arm64x_dispatch_fptr",
    "AuxiliaryIATCopy",
    "AuxiliaryDelayloadIAT",
    "AuxiliaryDelayloadIATCopy",
    "HybridImageInfoBitfield",
};

template <typename Entry>
HybridTable locate_table(const ImageBuffer& image, const RvaMap& map, std::uint32_t rva, std::uint32_t count) {
    // The count is kept even when the address leads nowhere, so callers must test located() before
    // looping up to it.
    HybridTable table{locate_directory(map, rva), count};
    // The whole run is checked, and counted, before its first record is shown.
    if (table.located()) image.view<Entry>(table.where.offset, count);
    return table;
}

template <typename Entry>
const std::uint8_t* record_at(const ImageBuffer& image, const HybridTable& table, std::uint32_t index) {
    // The index is widened before the multiplication so the product cannot wrap at 32 bits: record
    // 0x20000000 of an 8-byte table lies 0x100000000 bytes in.
    return image.data() + table.where.offset + std::uint64_t{index} * Entry::size;
}

}  // namespace

const char* hybrid_field_name(unsigned index) { return index < hybrid_field_count ? field_names[index] : "?"; }

HybridMetadata decode_hybrid_metadata(const ImageBuffer& image, std::uint32_t rva, std::uint64_t offset) {
    HybridMetadata metadata;
    metadata.rva = rva;
    metadata.offset = offset;
    // Version is read alone because it decides how many fields follow. This view also proves that
    // `offset` lies inside the file, without which the subtraction below could wrap.
    const std::uint32_t version = load<HybridValue::Value>(image.view<HybridValue>(offset));
    // Version 0 is treated as version 1 and gets 20 fields; 2 and above get all 23.
    const unsigned wanted = version <= 1 ? hybrid_fields_of_version1 : hybrid_field_count;
    // Rounds down to whole fields: with 50 bytes left, 12 fields fit and the last 2 bytes are
    // ignored. At least one fits, as Version has just been read.
    const std::uint64_t in_file = (image.size() - offset) / HybridValue::size;
    metadata.field_count = static_cast<unsigned>(wanted < in_file ? wanted : in_file);
    // Asks only for the fields that fit, so a record cut short by the end of the file is decoded
    // in part instead of failing. The values not reached stay 0.
    const std::uint8_t* record = image.view<HybridValue>(offset, metadata.field_count);
    for (unsigned i = 0; i < metadata.field_count; ++i) {
        metadata.values[i] = load<HybridValue::Value>(record + i * HybridValue::size);
    }
    return metadata;
}

bool has_arm64ec_metadata_layout(std::uint16_t machine, bool pe32_plus) {
    // PE32 is refused whatever the machine, before the machine is looked at.
    if (!pe32_plus) return false;
    return machine == 0xaa64 || machine == 0x8664 || machine == 0xa641 || machine == 0xa64e;
}

const char* hybrid_machine_description(std::uint16_t machine, bool has_hybrid_metadata) {
    switch (machine) {
        case 0xa641: return "ARM64EC";
        case 0xa64e: return "ARM64X";
        case 0x8664: return has_hybrid_metadata ? "ARM64EC (the x64 view of an ARM64EC or ARM64X image)" : nullptr;
        case 0xaa64: return has_hybrid_metadata ? "ARM64X (the ARM64 view of a hybrid image)" : nullptr;
        default: return nullptr;
    }
}

// Takes what CodeRange::kind() returns: a StartOffset of 0x1001 splits into start 0x1000 and kind
// 1, "ARM64EC".
const char* code_range_kind_name(unsigned kind) {
    switch (kind) {
        case 0: return "ARM64";
        case 1: return "ARM64EC";
        case 2: return "AMD64";
        default: return nullptr;
    }
}

HybridTable locate_code_map(const ImageBuffer& image, const RvaMap& map, const HybridMetadata& metadata) {
    return locate_table<IMAGE_ARM64EC_CODE_RANGE>(image, map, metadata[HybridField::CodeMap],
                                                  metadata[HybridField::CodeMapCount]);
}

// The address is field 3 and its count field 12, so a record cut off between them gives an address
// with a count of 0.
HybridTable locate_entry_points(const ImageBuffer& image, const RvaMap& map, const HybridMetadata& metadata) {
    return locate_table<IMAGE_ARM64EC_CODE_RANGE_ENTRY_POINT>(image, map,
                                                              metadata[HybridField::CodeRangesToEntryPoints],
                                                              metadata[HybridField::CodeRangesToEntryPointsCount]);
}

HybridTable locate_redirections(const ImageBuffer& image, const RvaMap& map, const HybridMetadata& metadata) {
    return locate_table<IMAGE_ARM64EC_REDIRECTION_ENTRY>(image, map, metadata[HybridField::RedirectionMetadata],
                                                         metadata[HybridField::RedirectionMetadataCount]);
}

CodeRange code_range(const ImageBuffer& image, const HybridTable& table, std::uint32_t index) {
    using R = IMAGE_ARM64EC_CODE_RANGE;
    const std::uint8_t* record = record_at<R>(image, table, index);
    // StartOffset is returned with the kind still in its low bits; use start() for the address.
    return {load<R::StartOffset>(record), load<R::Length>(record)};
}

CodeRangeEntryPoint code_range_entry_point(const ImageBuffer& image, const HybridTable& table, std::uint32_t index) {
    using R = IMAGE_ARM64EC_CODE_RANGE_ENTRY_POINT;
    // Records are 12 bytes apart, so index 2 is read 24 bytes into the table.
    const std::uint8_t* record = record_at<R>(image, table, index);
    return {load<R::StartRva>(record), load<R::EndRva>(record), load<R::EntryPoint>(record)};
}

Redirection redirection(const ImageBuffer& image, const HybridTable& table, std::uint32_t index) {
    using R = IMAGE_ARM64EC_REDIRECTION_ENTRY;
    const std::uint8_t* record = record_at<R>(image, table, index);
    return {load<R::Source>(record), load<R::Destination>(record)};
}

}  // namespace quillon
