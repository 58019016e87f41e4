/* A load configuration directory written out by field, as the linker
   expects it under _load_config_used (the toolchain's own header knows only
   the first fields). */
#include <stdint.h>
#if defined(_WIN64)
/* The fields fall at their natural alignment, so no packing is needed: six 8-byte fields start at
   offset 24, SecurityCookie is at 88 and GuardFlags at 144. Four bytes of tail padding bring
   sizeof to 152. */
struct load_config {
    uint32_t Size, TimeDateStamp;
    uint16_t MajorVersion, MinorVersion;
    uint32_t GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout;
    uint64_t DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold, LockPrefixTable, MaximumAllocationSize,
        VirtualMemoryThreshold, ProcessAffinityMask;
    uint32_t ProcessHeapFlags;
    uint16_t CSDVersion, DependentLoadFlags;
    uint64_t EditList, SecurityCookie, SEHandlerTable, SEHandlerCount, GuardCFCheckFunctionPointer,
        GuardCFDispatchFunctionPointer, GuardCFFunctionTable, GuardCFFunctionCount;
    uint32_t GuardFlags;
};
#else
/* Besides the narrower fields, ProcessHeapFlags comes before ProcessAffinityMask here, the reverse
   of the 64-bit order. SecurityCookie is at offset 60 and the size is 92. */
struct load_config {
    uint32_t Size, TimeDateStamp;
    uint16_t MajorVersion, MinorVersion;
    uint32_t GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout, DeCommitFreeBlockThreshold,
        DeCommitTotalFreeThreshold, LockPrefixTable, MaximumAllocationSize, VirtualMemoryThreshold, ProcessHeapFlags,
        ProcessAffinityMask;
    uint16_t CSDVersion, DependentLoadFlags;
    uint32_t EditList, SecurityCookie, SEHandlerTable, SEHandlerCount, GuardCFCheckFunctionPointer,
        GuardCFDispatchFunctionPointer, GuardCFFunctionTable, GuardCFFunctionCount, GuardFlags;
};
#endif
static uint64_t cookie = 0x2B992DDFA232;
/* Size follows whichever layout was compiled. SecurityCookie holds the address of the cookie, not
   its value, and the fields not named here are zero. */
const struct load_config _load_config_used = {
    .Size = sizeof(struct load_config),
    .TimeDateStamp = 0x6ac9cc7e,
    .MajorVersion = 1,
    .MinorVersion = 2,
    .CriticalSectionDefaultTimeout = 5000,
    .ProcessHeapFlags = 0x40000,
    .SecurityCookie = (uintptr_t)&cookie,
    .GuardFlags = 0x10000500,
};
int main(void) { return (int)cookie; }
