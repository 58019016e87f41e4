/*
 * Decodes the load configuration record of a PE32 or PE32+ image through one table that serves
 * both layouts. Each row pairs a field's place in the 32-bit record with its place in the 64-bit
 * one and carries a reader for each. decode_load_config picks one side of the rows by pe32_plus
 * and collects values until a row no longer fits, and load_config_value then searches that result
 * by name. A field takes part only if it has a row here; the layout header alone doesn't make it
 * show up.
 */
#include "pe/load_config.h"

#include "pe/load_config_layout.h"

namespace quillon {
namespace {

using L32 = pe::IMAGE_LOAD_CONFIG_DIRECTORY32;
using L64 = pe::IMAGE_LOAD_CONFIG_DIRECTORY64;
using CodeIntegrity = pe::IMAGE_LOAD_CONFIG_CODE_INTEGRITY;

// Gives fields of different widths one function signature, so that a row can hold a plain pointer
// to the reader. The argument is the start of the whole record, not of the field, since F brings
// its own offset.
template <typename F>
std::uint64_t widened(const std::uint8_t* record) {
    return load<F>(record);
}

// The field of the report that is F32 in a PE32 image's record and F64 in a
// PE32+ image's.
template <typename F32, typename F64>
constexpr LoadConfigField row(const char* name) {
    // A field counts as address-wide when its width differs between the layouts: LockPrefixTable
    // is 4 and 8 bytes, so pointer is true, while GuardFlags is 4 in both, so it is false. Counts
    // and sizes that widen, such as SEHandlerCount, are marked as well. The order of these values
    // must match the members of LoadConfigField, because they are set by position.
    return {name,         F32::offset, F32::width, F64::offset, F64::width, F32::width != F64::width,
            widened<F32>, widened<F64>};
}

// The fields shown, in the order of the record; CodeIntegrity's one by one.
constexpr LoadConfigField fields[] = {
    row<L32::TimeDateStamp, L64::TimeDateStamp>("TimeDateStamp"),
    row<L32::MajorVersion, L64::MajorVersion>("MajorVersion"),
    row<L32::MinorVersion, L64::MinorVersion>("MinorVersion"),
    row<L32::GlobalFlagsClear, L64::GlobalFlagsClear>("GlobalFlagsClear"),
    row<L32::GlobalFlagsSet, L64::GlobalFlagsSet>("GlobalFlagsSet"),
    row<L32::CriticalSectionDefaultTimeout, L64::CriticalSectionDefaultTimeout>("CriticalSectionDefaultTimeout"),
    row<L32::DeCommitFreeBlockThreshold, L64::DeCommitFreeBlockThreshold>("DeCommitFreeBlockThreshold"),
    row<L32::DeCommitTotalFreeThreshold, L64::DeCommitTotalFreeThreshold>("DeCommitTotalFreeThreshold"),
    row<L32::LockPrefixTable, L64::LockPrefixTable>("LockPrefixTable"),
    row<L32::MaximumAllocationSize, L64::MaximumAllocationSize>("MaximumAllocationSize"),
    row<L32::VirtualMemoryThreshold, L64::VirtualMemoryThreshold>("VirtualMemoryThreshold"),
    row<L32::ProcessHeapFlags, L64::ProcessHeapFlags>("ProcessHeapFlags"),
    row<L32::ProcessAffinityMask, L64::ProcessAffinityMask>("ProcessAffinityMask"),
    row<L32::CSDVersion, L64::CSDVersion>("CSDVersion"),
    row<L32::DependentLoadFlags, L64::DependentLoadFlags>("DependentLoadFlags"),
    row<L32::EditList, L64::EditList>("EditList"),
    row<L32::SecurityCookie, L64::SecurityCookie>("SecurityCookie"),
    row<L32::SEHandlerTable, L64::SEHandlerTable>("SEHandlerTable"),
    row<L32::SEHandlerCount, L64::SEHandlerCount>("SEHandlerCount"),
    row<L32::GuardCFCheckFunctionPointer, L64::GuardCFCheckFunctionPointer>("GuardCFCheckFunctionPointer"),
    row<L32::GuardCFDispatchFunctionPointer, L64::GuardCFDispatchFunctionPointer>("GuardCFDispatchFunctionPointer"),
    row<L32::GuardCFFunctionTable, L64::GuardCFFunctionTable>("GuardCFFunctionTable"),
    row<L32::GuardCFFunctionCount, L64::GuardCFFunctionCount>("GuardCFFunctionCount"),
    row<L32::GuardFlags, L64::GuardFlags>("GuardFlags"),
    row<Nested<L32::CodeIntegrity, CodeIntegrity::Flags>, Nested<L64::CodeIntegrity, CodeIntegrity::Flags>>(
        "CodeIntegrity.Flags"),
    row<Nested<L32::CodeIntegrity, CodeIntegrity::Catalog>, Nested<L64::CodeIntegrity, CodeIntegrity::Catalog>>(
        "CodeIntegrity.Catalog"),
    row<Nested<L32::CodeIntegrity, CodeIntegrity::CatalogOffset>,
        Nested<L64::CodeIntegrity, CodeIntegrity::CatalogOffset>>("CodeIntegrity.CatalogOffset"),
    row<Nested<L32::CodeIntegrity, CodeIntegrity::Reserved>, Nested<L64::CodeIntegrity, CodeIntegrity::Reserved>>(
        "CodeIntegrity.Reserved"),
    row<L32::GuardAddressTakenIatEntryTable, L64::GuardAddressTakenIatEntryTable>("GuardAddressTakenIatEntryTable"),
    row<L32::GuardAddressTakenIatEntryCount, L64::GuardAddressTakenIatEntryCount>("GuardAddressTakenIatEntryCount"),
    row<L32::GuardLongJumpTargetTable, L64::GuardLongJumpTargetTable>("GuardLongJumpTargetTable"),
    row<L32::GuardLongJumpTargetCount, L64::GuardLongJumpTargetCount>("GuardLongJumpTargetCount"),
    row<L32::DynamicValueRelocTable, L64::DynamicValueRelocTable>("DynamicValueRelocTable"),
    row<L32::CHPEMetadataPointer, L64::CHPEMetadataPointer>("CHPEMetadataPointer"),
    row<L32::GuardRFFailureRoutine, L64::GuardRFFailureRoutine>("GuardRFFailureRoutine"),
    row<L32::GuardRFFailureRoutineFunctionPointer, L64::GuardRFFailureRoutineFunctionPointer>(
        "GuardRFFailureRoutineFunctionPointer"),
    row<L32::DynamicValueRelocTableOffset, L64::DynamicValueRelocTableOffset>("DynamicValueRelocTableOffset"),
    row<L32::DynamicValueRelocTableSection, L64::DynamicValueRelocTableSection>("DynamicValueRelocTableSection"),
    row<L32::Reserved2, L64::Reserved2>("Reserved2"),
    row<L32::GuardRFVerifyStackPointerFunctionPointer, L64::GuardRFVerifyStackPointerFunctionPointer>(
        "GuardRFVerifyStackPointerFunctionPointer"),
    row<L32::HotPatchTableOffset, L64::HotPatchTableOffset>("HotPatchTableOffset"),
    row<L32::Reserved3, L64::Reserved3>("Reserved3"),
    row<L32::EnclaveConfigurationPointer, L64::EnclaveConfigurationPointer>("EnclaveConfigurationPointer"),
    row<L32::VolatileMetadataPointer, L64::VolatileMetadataPointer>("VolatileMetadataPointer"),
    row<L32::GuardEHContinuationTable, L64::GuardEHContinuationTable>("GuardEHContinuationTable"),
    row<L32::GuardEHContinuationCount, L64::GuardEHContinuationCount>("GuardEHContinuationCount"),
    row<L32::GuardXFGCheckFunctionPointer, L64::GuardXFGCheckFunctionPointer>("GuardXFGCheckFunctionPointer"),
    row<L32::GuardXFGDispatchFunctionPointer, L64::GuardXFGDispatchFunctionPointer>("GuardXFGDispatchFunctionPointer"),
    row<L32::GuardXFGTableDispatchFunctionPointer, L64::GuardXFGTableDispatchFunctionPointer>(
        "GuardXFGTableDispatchFunctionPointer"),
    row<L32::CastGuardOsDeterminedFailureMode, L64::CastGuardOsDeterminedFailureMode>(
        "CastGuardOsDeterminedFailureMode"),
    row<L32::GuardMemcpyFunctionPointer, L64::GuardMemcpyFunctionPointer>("GuardMemcpyFunctionPointer"),
};

}  // namespace

// Reads in two steps, because the length of the record is known only from its first field. Size is
// kept as declared even when the file holds less, so a caller can compare it with what was
// decoded. A Size beyond the last row is no error; the extra bytes are just not looked at.
LoadConfig decode_load_config(const ImageBuffer& image, std::uint64_t offset, bool pe32_plus) {
    LoadConfig config;
    config.Size = load<pe::LoadConfigSize::Size>(image.view<pe::LoadConfigSize>(offset));
    // What of the declared record lies in the file; no field past either end.
    const std::uint64_t in_file = image.size() - offset;
    // Both limits merge into one count: a declared Size of 320 with 200 bytes left in the file
    // gives 200. The subtraction above relies on the view of Size having come first, which needs
    // offset to lie inside the file.
    const std::uint64_t readable = config.Size < in_file ? config.Size : in_file;
    const std::uint8_t* record = image.bytes(offset, readable);
    for (const LoadConfigField& field : fields) {
        const std::uint64_t at = pe32_plus ? field.offset64 : field.offset32;
        const std::uint64_t width = pe32_plus ? field.width64 : field.width32;
        // A field that ends exactly at the limit is kept. In a PE32 record with 72 readable bytes,
        // SEHandlerCount (68 + 4 = 72) is the last one taken, and GuardCFCheckFunctionPointer (72
        // + 4 = 76) ends the loop. With a Size of 0 the first row already fails (4 + 4 = 8), and
        // values stays empty.
        if (at + width > readable) break;
        // The pointer refers to a row of the constant table, which lives as long as the program,
        // so a LoadConfig can be copied or returned freely. The value itself is copied out of the
        // record.
        config.values.push_back({&field, pe32_plus ? field.read64(record) : field.read32(record)});
    }
    return config;
}

// Compares the text of the names, case included, so members of the nested block need their dotted
// form, such as "CodeIntegrity.Flags". Size has no row and is not found here; it is read from
// config.Size. A field that is present with value 0 returns 0, which differs from the empty result
// for an absent one.
std::optional<std::uint64_t> load_config_value(const LoadConfig& config, std::string_view name) {
    for (const LoadConfigValue& v : config.values) {
        if (name == v.field->name) return v.value;
    }
    return std::nullopt;
}

}  // namespace quillon
