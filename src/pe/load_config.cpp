#include "pe/load_config.h"

#include "image/byte_order.h"

namespace quillon {
namespace {

// The fields of winnt.h's IMAGE_LOAD_CONFIG_DIRECTORY32 and 64. The 32-bit
// record keeps ProcessHeapFlags before ProcessAffinityMask, the 64-bit one
// after it.
constexpr LoadConfigField fields[] = {
    {"TimeDateStamp", 4, 4, 4, 4, false},
    {"MajorVersion", 8, 2, 8, 2, false},
    {"MinorVersion", 10, 2, 10, 2, false},
    {"GlobalFlagsClear", 12, 4, 12, 4, false},
    {"GlobalFlagsSet", 16, 4, 16, 4, false},
    {"CriticalSectionDefaultTimeout", 20, 4, 20, 4, false},
    {"DeCommitFreeBlockThreshold", 24, 4, 24, 8, true},
    {"DeCommitTotalFreeThreshold", 28, 4, 32, 8, true},
    {"LockPrefixTable", 32, 4, 40, 8, true},
    {"MaximumAllocationSize", 36, 4, 48, 8, true},
    {"VirtualMemoryThreshold", 40, 4, 56, 8, true},
    {"ProcessHeapFlags", 44, 4, 72, 4, false},
    {"ProcessAffinityMask", 48, 4, 64, 8, true},
    {"CSDVersion", 52, 2, 76, 2, false},
    {"DependentLoadFlags", 54, 2, 78, 2, false},
    {"EditList", 56, 4, 80, 8, true},
    {"SecurityCookie", 60, 4, 88, 8, true},
    {"SEHandlerTable", 64, 4, 96, 8, true},
    {"SEHandlerCount", 68, 4, 104, 8, true},
    {"GuardCFCheckFunctionPointer", 72, 4, 112, 8, true},
    {"GuardCFDispatchFunctionPointer", 76, 4, 120, 8, true},
    {"GuardCFFunctionTable", 80, 4, 128, 8, true},
    {"GuardCFFunctionCount", 84, 4, 136, 8, true},
    {"GuardFlags", 88, 4, 144, 4, false},
    {"CodeIntegrity.Flags", 92, 2, 148, 2, false},
    {"CodeIntegrity.Catalog", 94, 2, 150, 2, false},
    {"CodeIntegrity.CatalogOffset", 96, 4, 152, 4, false},
    {"CodeIntegrity.Reserved", 100, 4, 156, 4, false},
    {"GuardAddressTakenIatEntryTable", 104, 4, 160, 8, true},
    {"GuardAddressTakenIatEntryCount", 108, 4, 168, 8, true},
    {"GuardLongJumpTargetTable", 112, 4, 176, 8, true},
    {"GuardLongJumpTargetCount", 116, 4, 184, 8, true},
    {"DynamicValueRelocTable", 120, 4, 192, 8, true},
    {"CHPEMetadataPointer", 124, 4, 200, 8, true},
    {"GuardRFFailureRoutine", 128, 4, 208, 8, true},
    {"GuardRFFailureRoutineFunctionPointer", 132, 4, 216, 8, true},
    {"DynamicValueRelocTableOffset", 136, 4, 224, 4, false},
    {"DynamicValueRelocTableSection", 140, 2, 228, 2, false},
    {"Reserved2", 142, 2, 230, 2, false},
    {"GuardRFVerifyStackPointerFunctionPointer", 144, 4, 232, 8, true},
    {"HotPatchTableOffset", 148, 4, 240, 4, false},
    {"Reserved3", 152, 4, 244, 4, false},
    {"EnclaveConfigurationPointer", 156, 4, 248, 8, true},
    {"VolatileMetadataPointer", 160, 4, 256, 8, true},
    {"GuardEHContinuationTable", 164, 4, 264, 8, true},
    {"GuardEHContinuationCount", 168, 4, 272, 8, true},
    {"GuardXFGCheckFunctionPointer", 172, 4, 280, 8, true},
    {"GuardXFGDispatchFunctionPointer", 176, 4, 288, 8, true},
    {"GuardXFGTableDispatchFunctionPointer", 180, 4, 296, 8, true},
    {"CastGuardOsDeterminedFailureMode", 184, 4, 304, 8, true},
    {"GuardMemcpyFunctionPointer", 188, 4, 312, 8, true},
};

struct SizeField {
    static constexpr std::uint64_t size = 4;
};
}  // namespace

LoadConfig decode_load_config(const ImageBuffer& image, std::uint64_t offset, bool pe32_plus) {
    LoadConfig config;
    config.Size = load_u32(image.view<SizeField>(offset));
    // What of the declared record lies in the file; no field past either end.
    const std::uint64_t in_file = image.size() - offset;
    const std::uint64_t readable = config.Size < in_file ? config.Size : in_file;
    const std::uint8_t* record = image.bytes(offset, readable);
    for (const LoadConfigField& field : fields) {
        const std::uint64_t at = pe32_plus ? field.offset64 : field.offset32;
        const std::uint64_t width = pe32_plus ? field.width64 : field.width32;
        if (at + width > readable) break;
        std::uint64_t value = 0;
        switch (width) {
            case 2: value = load_u16(record + at); break;
            case 4: value = load_u32(record + at); break;
            default: value = load_u64(record + at); break;
        }
        config.values.push_back({&field, value});
    }
    return config;
}

}  // namespace quillon
