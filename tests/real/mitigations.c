/* An image built without any C library, for the hardening checks: a load
   configuration written out by field (SecurityCookie, the SafeSEH table on
   x86 and the Control Flow Guard table, which lld fills in through the
   __guard_* and __safe_se_handler_* symbols), a stack cookie and a function
   called through a pointer, so that /guard:cf has a call to instrument.
   -DCOOKIE=0 leaves SecurityCookie empty; -DCOOKIE_VALUE=N stores a cookie
   other than the one the loader replaces. */
#include <stdint.h>
#if defined(_WIN64)
typedef uint64_t ptr_t;
#else
typedef uint32_t ptr_t;
#endif
struct load_config {
    uint32_t Size, TimeDateStamp;
    uint16_t MajorVersion, MinorVersion;
    uint32_t GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout;
#if defined(_WIN64)
    uint64_t DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold, LockPrefixTable, MaximumAllocationSize,
        VirtualMemoryThreshold, ProcessAffinityMask;
    uint32_t ProcessHeapFlags;
#else
    uint32_t DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold, LockPrefixTable, MaximumAllocationSize,
        VirtualMemoryThreshold, ProcessHeapFlags, ProcessAffinityMask;
#endif
    uint16_t CSDVersion, DependentLoadFlags;
    ptr_t EditList, SecurityCookie, SEHandlerTable, SEHandlerCount, GuardCFCheckFunctionPointer,
        GuardCFDispatchFunctionPointer, GuardCFFunctionTable, GuardCFFunctionCount;
    uint32_t GuardFlags;
};
/* What the instrumented calls go through; never run here. */
void *__guard_check_icall_fptr, *__guard_dispatch_icall_fptr;
extern char __guard_fids_table[], __guard_fids_count[], __guard_flags[];
extern char __safe_se_handler_table[], __safe_se_handler_count[];
#ifndef COOKIE_VALUE
#define COOKIE_VALUE (sizeof(ptr_t) == 8 ? (ptr_t)0x00002B992DDFA232ull : (ptr_t)0xBB40E64Eu)
#endif
ptr_t __security_cookie = COOKIE_VALUE;
#ifndef COOKIE
#define COOKIE (ptr_t) & __security_cookie
#endif
const struct load_config _load_config_used = {
    .Size = sizeof(struct load_config),
    .SecurityCookie = COOKIE,
#if !defined(_WIN64)
    .SEHandlerTable = (ptr_t)__safe_se_handler_table,
    .SEHandlerCount = (ptr_t)__safe_se_handler_count,
#endif
    .GuardCFCheckFunctionPointer = (ptr_t)&__guard_check_icall_fptr,
    .GuardCFDispatchFunctionPointer = (ptr_t)&__guard_dispatch_icall_fptr,
    .GuardCFFunctionTable = (ptr_t)__guard_fids_table,
    .GuardCFFunctionCount = (ptr_t)__guard_fids_count,
    .GuardFlags = 0x100,
};
static int twice(int x) { return 2 * x; }
int (*volatile pick)(int) = twice;
int main(void) { return pick((int)__security_cookie); }
