// The layouts of the load configuration directory, as far as the report
// reads it. Most fields after the first few are as wide as an address, and
// the 32-bit record keeps ProcessHeapFlags before ProcessAffinityMask, the
// 64-bit one after it.
#pragma once

#include <cstdint>

#include "image/field.h"

namespace quillon::pe {

// A 12-byte block that sits inside both directory records as a single field. It holds nothing as
// wide as an address, so one definition serves both layouts and only its starting point differs.
// CatalogOffset, for example, lies at 92 + 4 = 96 in the 32-bit record and at 148 + 4 = 152 in the
// 64-bit one. A change in its length would move every field behind it in both records.
struct IMAGE_LOAD_CONFIG_CODE_INTEGRITY : Record<12> {
    using Flags = Field<std::uint16_t, 0>;
    using Catalog = Field<std::uint16_t, 2>;
    using CatalogOffset = Field<std::uint32_t, 4>;
    using Reserved = Field<std::uint32_t, 8>;
    using all_fields = FieldList<Flags, Catalog, CatalogOffset, Reserved>;
};
// Evaluated by the compiler, so a layout for which fields_tile is false doesn't build. The numbers
// here run without a gap: 2 + 2 + 4 + 4 = 12, the size given to Record. A member has to be named
// in all_fields too, since the list is kept by hand beside the aliases.
static_assert(fields_tile<IMAGE_LOAD_CONFIG_CODE_INTEGRITY>());

// The PE32 form, in which address-wide fields take 4 bytes. Offsets count from the start of the
// record, with Size itself at 0, so a declared Size can be compared directly with a field's end:
// 64 covers everything up to SecurityCookie (60 + 4). The 16-bit fields come in pairs, at 8 and
// 10, 52 and 54, 140 and 142, which keeps each following field on a multiple of 4. LoadConfigField
// stores these offsets in 8 bits; the highest is 188, and one above 255 would need a wider
// offset32.
struct IMAGE_LOAD_CONFIG_DIRECTORY32 : Record<192> {
    using Size = Field<std::uint32_t, 0>;
    using TimeDateStamp = Field<std::uint32_t, 4>;
    using MajorVersion = Field<std::uint16_t, 8>;
    using MinorVersion = Field<std::uint16_t, 10>;
    using GlobalFlagsClear = Field<std::uint32_t, 12>;
    using GlobalFlagsSet = Field<std::uint32_t, 16>;
    using CriticalSectionDefaultTimeout = Field<std::uint32_t, 20>;
    using DeCommitFreeBlockThreshold = Field<std::uint32_t, 24>;
    using DeCommitTotalFreeThreshold = Field<std::uint32_t, 28>;
    using LockPrefixTable = Field<std::uint32_t, 32>;
    using MaximumAllocationSize = Field<std::uint32_t, 36>;
    using VirtualMemoryThreshold = Field<std::uint32_t, 40>;
    using ProcessHeapFlags = Field<std::uint32_t, 44>;
    using ProcessAffinityMask = Field<std::uint32_t, 48>;
    using CSDVersion = Field<std::uint16_t, 52>;
    using DependentLoadFlags = Field<std::uint16_t, 54>;
    using EditList = Field<std::uint32_t, 56>;
    using SecurityCookie = Field<std::uint32_t, 60>;
    using SEHandlerTable = Field<std::uint32_t, 64>;
    using SEHandlerCount = Field<std::uint32_t, 68>;
    using GuardCFCheckFunctionPointer = Field<std::uint32_t, 72>;
    using GuardCFDispatchFunctionPointer = Field<std::uint32_t, 76>;
    using GuardCFFunctionTable = Field<std::uint32_t, 80>;
    using GuardCFFunctionCount = Field<std::uint32_t, 84>;
    using GuardFlags = Field<std::uint32_t, 88>;
    using CodeIntegrity = Field<IMAGE_LOAD_CONFIG_CODE_INTEGRITY, 92>;
    using GuardAddressTakenIatEntryTable = Field<std::uint32_t, 104>;
    using GuardAddressTakenIatEntryCount = Field<std::uint32_t, 108>;
    using GuardLongJumpTargetTable = Field<std::uint32_t, 112>;
    using GuardLongJumpTargetCount = Field<std::uint32_t, 116>;
    using DynamicValueRelocTable = Field<std::uint32_t, 120>;
    using CHPEMetadataPointer = Field<std::uint32_t, 124>;
    using GuardRFFailureRoutine = Field<std::uint32_t, 128>;
    using GuardRFFailureRoutineFunctionPointer = Field<std::uint32_t, 132>;
    using DynamicValueRelocTableOffset = Field<std::uint32_t, 136>;
    using DynamicValueRelocTableSection = Field<std::uint16_t, 140>;
    using Reserved2 = Field<std::uint16_t, 142>;
    using GuardRFVerifyStackPointerFunctionPointer = Field<std::uint32_t, 144>;
    using HotPatchTableOffset = Field<std::uint32_t, 148>;
    using Reserved3 = Field<std::uint32_t, 152>;
    using EnclaveConfigurationPointer = Field<std::uint32_t, 156>;
    using VolatileMetadataPointer = Field<std::uint32_t, 160>;
    using GuardEHContinuationTable = Field<std::uint32_t, 164>;
    using GuardEHContinuationCount = Field<std::uint32_t, 168>;
    using GuardXFGCheckFunctionPointer = Field<std::uint32_t, 172>;
    using GuardXFGDispatchFunctionPointer = Field<std::uint32_t, 176>;
    using GuardXFGTableDispatchFunctionPointer = Field<std::uint32_t, 180>;
    using CastGuardOsDeterminedFailureMode = Field<std::uint32_t, 184>;
    using GuardMemcpyFunctionPointer = Field<std::uint32_t, 188>;
    using all_fields =
        FieldList<Size, TimeDateStamp, MajorVersion, MinorVersion, GlobalFlagsClear, GlobalFlagsSet,
                  CriticalSectionDefaultTimeout, DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold,
                  LockPrefixTable, MaximumAllocationSize, VirtualMemoryThreshold, ProcessHeapFlags, ProcessAffinityMask,
                  CSDVersion, DependentLoadFlags, EditList, SecurityCookie, SEHandlerTable, SEHandlerCount,
                  GuardCFCheckFunctionPointer, GuardCFDispatchFunctionPointer, GuardCFFunctionTable,
                  GuardCFFunctionCount, GuardFlags, CodeIntegrity, GuardAddressTakenIatEntryTable,
                  GuardAddressTakenIatEntryCount, GuardLongJumpTargetTable, GuardLongJumpTargetCount,
                  DynamicValueRelocTable, CHPEMetadataPointer, GuardRFFailureRoutine,
                  GuardRFFailureRoutineFunctionPointer, DynamicValueRelocTableOffset, DynamicValueRelocTableSection,
                  Reserved2, GuardRFVerifyStackPointerFunctionPointer, HotPatchTableOffset, Reserved3,
                  EnclaveConfigurationPointer, VolatileMetadataPointer, GuardEHContinuationTable,
                  GuardEHContinuationCount, GuardXFGCheckFunctionPointer, GuardXFGDispatchFunctionPointer,
                  GuardXFGTableDispatchFunctionPointer, CastGuardOsDeterminedFailureMode, GuardMemcpyFunctionPointer>;
};
// The last field ends at 188 + 4 = 192, the size given to Record. Adding a field at the end means
// changing three places together: the alias, all_fields and the record size. To be reported it
// also needs a row in the table of load_config.cpp, which needs its counterpart in the 64-bit
// record.
static_assert(fields_tile<IMAGE_LOAD_CONFIG_DIRECTORY32>());

// The PE32+ form. Offsets agree with the 32-bit record up to DeCommitFreeBlockThreshold at 24,
// which is 8 bytes wide here, so the next field starts at 32 instead of 28. Fields that stay
// narrow are grouped so that the 8-byte ones remain on multiples of 8: ProcessHeapFlags and the
// two 16-bit fields fill 72 to 80, and GuardFlags with CodeIntegrity fills 144 to 160. From
// VolatileMetadataPointer at 256 on, offsets no longer fit in 8 bits, hence the 16-bit offset64 in
// LoadConfigField.
struct IMAGE_LOAD_CONFIG_DIRECTORY64 : Record<320> {
    using Size = Field<std::uint32_t, 0>;
    using TimeDateStamp = Field<std::uint32_t, 4>;
    using MajorVersion = Field<std::uint16_t, 8>;
    using MinorVersion = Field<std::uint16_t, 10>;
    using GlobalFlagsClear = Field<std::uint32_t, 12>;
    using GlobalFlagsSet = Field<std::uint32_t, 16>;
    using CriticalSectionDefaultTimeout = Field<std::uint32_t, 20>;
    using DeCommitFreeBlockThreshold = Field<std::uint64_t, 24>;
    using DeCommitTotalFreeThreshold = Field<std::uint64_t, 32>;
    using LockPrefixTable = Field<std::uint64_t, 40>;
    using MaximumAllocationSize = Field<std::uint64_t, 48>;
    using VirtualMemoryThreshold = Field<std::uint64_t, 56>;
    using ProcessAffinityMask = Field<std::uint64_t, 64>;
    using ProcessHeapFlags = Field<std::uint32_t, 72>;
    using CSDVersion = Field<std::uint16_t, 76>;
    using DependentLoadFlags = Field<std::uint16_t, 78>;
    using EditList = Field<std::uint64_t, 80>;
    using SecurityCookie = Field<std::uint64_t, 88>;
    using SEHandlerTable = Field<std::uint64_t, 96>;
    using SEHandlerCount = Field<std::uint64_t, 104>;
    using GuardCFCheckFunctionPointer = Field<std::uint64_t, 112>;
    using GuardCFDispatchFunctionPointer = Field<std::uint64_t, 120>;
    using GuardCFFunctionTable = Field<std::uint64_t, 128>;
    using GuardCFFunctionCount = Field<std::uint64_t, 136>;
    using GuardFlags = Field<std::uint32_t, 144>;
    using CodeIntegrity = Field<IMAGE_LOAD_CONFIG_CODE_INTEGRITY, 148>;
    using GuardAddressTakenIatEntryTable = Field<std::uint64_t, 160>;
    using GuardAddressTakenIatEntryCount = Field<std::uint64_t, 168>;
    using GuardLongJumpTargetTable = Field<std::uint64_t, 176>;
    using GuardLongJumpTargetCount = Field<std::uint64_t, 184>;
    using DynamicValueRelocTable = Field<std::uint64_t, 192>;
    using CHPEMetadataPointer = Field<std::uint64_t, 200>;
    using GuardRFFailureRoutine = Field<std::uint64_t, 208>;
    using GuardRFFailureRoutineFunctionPointer = Field<std::uint64_t, 216>;
    using DynamicValueRelocTableOffset = Field<std::uint32_t, 224>;
    using DynamicValueRelocTableSection = Field<std::uint16_t, 228>;
    using Reserved2 = Field<std::uint16_t, 230>;
    using GuardRFVerifyStackPointerFunctionPointer = Field<std::uint64_t, 232>;
    using HotPatchTableOffset = Field<std::uint32_t, 240>;
    using Reserved3 = Field<std::uint32_t, 244>;
    using EnclaveConfigurationPointer = Field<std::uint64_t, 248>;
    using VolatileMetadataPointer = Field<std::uint64_t, 256>;
    using GuardEHContinuationTable = Field<std::uint64_t, 264>;
    using GuardEHContinuationCount = Field<std::uint64_t, 272>;
    using GuardXFGCheckFunctionPointer = Field<std::uint64_t, 280>;
    using GuardXFGDispatchFunctionPointer = Field<std::uint64_t, 288>;
    using GuardXFGTableDispatchFunctionPointer = Field<std::uint64_t, 296>;
    using CastGuardOsDeterminedFailureMode = Field<std::uint64_t, 304>;
    using GuardMemcpyFunctionPointer = Field<std::uint64_t, 312>;
    using all_fields =
        FieldList<Size, TimeDateStamp, MajorVersion, MinorVersion, GlobalFlagsClear, GlobalFlagsSet,
                  CriticalSectionDefaultTimeout, DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold,
                  LockPrefixTable, MaximumAllocationSize, VirtualMemoryThreshold, ProcessAffinityMask, ProcessHeapFlags,
                  CSDVersion, DependentLoadFlags, EditList, SecurityCookie, SEHandlerTable, SEHandlerCount,
                  GuardCFCheckFunctionPointer, GuardCFDispatchFunctionPointer, GuardCFFunctionTable,
                  GuardCFFunctionCount, GuardFlags, CodeIntegrity, GuardAddressTakenIatEntryTable,
                  GuardAddressTakenIatEntryCount, GuardLongJumpTargetTable, GuardLongJumpTargetCount,
                  DynamicValueRelocTable, CHPEMetadataPointer, GuardRFFailureRoutine,
                  GuardRFFailureRoutineFunctionPointer, DynamicValueRelocTableOffset, DynamicValueRelocTableSection,
                  Reserved2, GuardRFVerifyStackPointerFunctionPointer, HotPatchTableOffset, Reserved3,
                  EnclaveConfigurationPointer, VolatileMetadataPointer, GuardEHContinuationTable,
                  GuardEHContinuationCount, GuardXFGCheckFunctionPointer, GuardXFGDispatchFunctionPointer,
                  GuardXFGTableDispatchFunctionPointer, CastGuardOsDeterminedFailureMode, GuardMemcpyFunctionPointer>;
};
// Here the end is 312 + 8 = 320. The two directories are checked separately, and nothing in these
// checks compares them with each other. A field whose width is wrong in one record shifts the
// pointer flag that row() derives from the two widths, so both definitions have to be edited with
// the other in view.
static_assert(fields_tile<IMAGE_LOAD_CONFIG_DIRECTORY64>());

// The Size field, read alone: the record is only as long as it says.
struct LoadConfigSize : Record<4> {
    using Size = Field<std::uint32_t, 0>;
    using all_fields = FieldList<Size>;
};
// Size is 4 bytes at offset 0 in both directories, so decode_load_config can read it before it
// chooses a layout. Asking for a full 192- or 320-byte record at that point would demand bytes
// that an older, shorter record near the end of the file doesn't have.
static_assert(fields_tile<LoadConfigSize>());

}  // namespace quillon::pe
