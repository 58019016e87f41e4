/*
 * Turns the numeric fields of PE headers into the names and times that reports show. Most flag
 * words go through names_of with a table of their own; section characteristics have a separate
 * loop, because a multi-bit alignment field sits among their bits. The description lookups return
 * null for a value they don't know, while the two name lookups narrow them to a few values and
 * answer "unknown" for the rest. Times share one formatter. Apart from constant tables there is no
 * shared state.
 */
#include "report/format_names.h"

#include "image/hex.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iterator>

namespace quillon {
namespace {

// The names of the set bits in table order, then the bits that no name (and
// no field in `fields`, named by the caller) covers, as hex.
template <std::size_t N>
std::vector<std::string> names_of(std::uint32_t value, const FlagName (&table)[N], std::uint32_t fields = 0) {
    // Each table entry must be a single bit, since the test below accepts any overlap with the
    // value. A value of 0 gives an empty list.
    std::vector<std::string> names;
    // Starts with the caller's fields marked as named, so their bits never turn up in the hex
    // remainder.
    std::uint32_t named = fields;
    for (const FlagName& flag : table) {
        if (value & flag.bit) {
            names.emplace_back(flag.name);
            named |= flag.bit;
        }
    }
    // For file characteristics of 0x2042 the list is EXECUTABLE_IMAGE, DLL and then the hex of
    // 0x40, which has no entry in that table. No set bit is dropped silently.
    if (const std::uint32_t rest = value & ~named) names.push_back(hex_value(rest));
    return names;
}

// Table order is output order, here and in the tables below: lowest bit first.
constexpr FlagName file_flags[] = {
    {0x0001, "RELOCS_STRIPPED"},
    {0x0002, "EXECUTABLE_IMAGE"},
    {0x0004, "LINE_NUMS_STRIPPED"},
    {0x0008, "LOCAL_SYMS_STRIPPED"},
    {0x0010, "AGGRESSIVE_WS_TRIM"},
    {0x0020, "LARGE_ADDRESS_AWARE"},
    {0x0080, "BYTES_REVERSED_LO"},
    {0x0100, "32BIT_MACHINE"},
    {0x0200, "DEBUG_STRIPPED"},
    {0x0400, "REMOVABLE_RUN_FROM_SWAP"},
    {0x0800, "NET_RUN_FROM_SWAP"},
    {0x1000, "SYSTEM"},
    {0x2000, "DLL"},
    {0x4000, "UP_SYSTEM_ONLY"},
    {0x8000, "BYTES_REVERSED_HI"},
};

constexpr FlagName dll_flags[] = {
    {0x0020, "HIGH_ENTROPY_VA"}, {0x0040, "DYNAMIC_BASE"},          {0x0080, "FORCE_INTEGRITY"},
    {0x0100, "NX_COMPAT"},       {0x0200, "NO_ISOLATION"},          {0x0400, "NO_SEH"},
    {0x0800, "NO_BIND"},         {0x1000, "APPCONTAINER"},          {0x2000, "WDM_DRIVER"},
    {0x4000, "GUARD_CF"},        {0x8000, "TERMINAL_SERVER_AWARE"},
};

// Bits 20-23 are missing on purpose: they form one number, not four flags, and
// section_characteristics_names reads them itself.
constexpr FlagName section_flags[] = {
    {0x00000008, "TYPE_NO_PAD"},
    {0x00000020, "CNT_CODE"},
    {0x00000040, "CNT_INITIALIZED_DATA"},
    {0x00000080, "CNT_UNINITIALIZED_DATA"},
    {0x00000100, "LNK_OTHER"},
    {0x00000200, "LNK_INFO"},
    {0x00000800, "LNK_REMOVE"},
    {0x00001000, "LNK_COMDAT"},
    {0x00008000, "GPREL"},
    {0x00020000, "MEM_PURGEABLE"},
    {0x00040000, "MEM_LOCKED"},
    {0x00080000, "MEM_PRELOAD"},
    {0x01000000, "LNK_NRELOC_OVFL"},
    {0x02000000, "MEM_DISCARDABLE"},
    {0x04000000, "MEM_NOT_CACHED"},
    {0x08000000, "MEM_NOT_PAGED"},
    {0x10000000, "MEM_SHARED"},
    {0x20000000, "MEM_EXECUTE"},
    {0x40000000, "MEM_READ"},
    {0x80000000, "MEM_WRITE"},
};

// Four bits wide, hence the shift by 20 where the field is read.
constexpr std::uint32_t alignment_mask = 0x00F00000;

constexpr FlagName clr_flags[] = {
    {0x00001, "ILONLY"},           {0x00002, "32BITREQUIRED"},     {0x00004, "IL_LIBRARY"},
    {0x00008, "STRONGNAMESIGNED"}, {0x00010, "NATIVE_ENTRYPOINT"}, {0x10000, "TRACKDEBUGDATA"},
    {0x20000, "32BITPREFERRED"},
};

constexpr FlagName version_file_flags[] = {
    {0x01, "DEBUG"},        {0x02, "PRERELEASE"},   {0x04, "PATCHED"},
    {0x08, "PRIVATEBUILD"}, {0x10, "INFOINFERRED"}, {0x20, "SPECIALBUILD"},
};

constexpr FlagName ex_dll_characteristics[] = {
    {0x01, "CET_COMPAT"},
    {0x02, "CET_COMPAT_STRICT_MODE"},
    {0x04, "CET_SET_CONTEXT_IP_VALIDATION_RELAXED_MODE"},
    {0x08, "CET_DYNAMIC_APIS_ALLOW_IN_PROC"},
    {0x10, "CET_RESERVED_1"},
    {0x20, "CET_RESERVED_2"},
    {0x40, "FORWARD_CFI_COMPAT"},
    {0x80, "HOTPATCH_COMPATIBLE"},
};

// The top four bits are absent because they hold the stride, a number that guard_flags_names adds.
// Bit 0x00200000 has no name here and comes out as hex.
constexpr FlagName guard_flags[] = {
    {0x00000100, "CF_INSTRUMENTED"},
    {0x00000200, "CFW_INSTRUMENTED"},
    {0x00000400, "CF_FUNCTION_TABLE_PRESENT"},
    {0x00000800, "SECURITY_COOKIE_UNUSED"},
    {0x00001000, "PROTECT_DELAYLOAD_IAT"},
    {0x00002000, "DELAYLOAD_IAT_IN_ITS_OWN_SECTION"},
    {0x00004000, "CF_EXPORT_SUPPRESSION_INFO_PRESENT"},
    {0x00008000, "CF_ENABLE_EXPORT_SUPPRESSION"},
    {0x00010000, "CF_LONGJUMP_TABLE_PRESENT"},
    {0x00020000, "RF_INSTRUMENTED"},
    {0x00040000, "RF_ENABLE"},
    {0x00080000, "RF_STRICT"},
    {0x00100000, "RETPOLINE_PRESENT"},
    {0x00400000, "EH_CONTINUATION_TABLE_PRESENT"},
    {0x00800000, "XFG_ENABLED"},
    {0x01000000, "CASTGUARD_PRESENT"},
    {0x02000000, "MEMCPY_PRESENT"},
};

// Must cover the same bits as the shift by 28 in guard_flags_names; a bit outside the mask would
// be reported twice, as stride and as hex.
constexpr std::uint32_t stride_mask = 0xF0000000;

}  // namespace

// Null for an unlisted machine leaves the caller to choose how to show it.
const char* machine_description(std::uint16_t machine) {
    switch (machine) {
        case 0x0184: return "Alpha AXP";
        case 0x0284: return "Alpha 64";
        case 0x01d3: return "Matsushita AM33";
        case 0x8664: return "x64 (AMD64)";
        case 0x01c0: return "ARM";
        case 0xaa64: return "ARM64";
        case 0xa641: return "ARM64EC";
        case 0xa64e: return "ARM64X";
        case 0x01c4: return "ARM Thumb-2 (ARMNT)";
        case 0x0ebc: return "EFI byte code";
        case 0x014c: return "x86 (i386)";
        case 0x0200: return "Itanium";
        case 0x6232: return "LoongArch 32";
        case 0x6264: return "LoongArch 64";
        case 0x9041: return "Mitsubishi M32R";
        case 0x0266: return "MIPS16";
        case 0x0366: return "MIPS with FPU";
        case 0x0466: return "MIPS16 with FPU";
        case 0x01f0: return "PowerPC";
        case 0x01f1: return "PowerPC with FPU";
        case 0x0160: return "MIPS R3000 big-endian";
        case 0x0162: return "MIPS R3000";
        case 0x0166: return "MIPS R4000";
        case 0x0168: return "MIPS R10000";
        case 0x5032: return "RISC-V 32";
        case 0x5064: return "RISC-V 64";
        case 0x5128: return "RISC-V 128";
        case 0x01a2: return "Hitachi SH3";
        case 0x01a3: return "Hitachi SH3 DSP";
        case 0x01a6: return "Hitachi SH4";
        case 0x01a8: return "Hitachi SH5";
        case 0x01c2: return "Thumb";
        case 0x0169: return "MIPS WCE v2";
        default: return nullptr;
    }
}

const char* machine_name(std::uint16_t machine) {
    // The default report names these five machines; every other is "unknown" there.
    switch (machine) {
        // A machine added here needs an entry in machine_description too, or this function would
        // return null where callers get text today.
        case 0x014c:
        case 0x01c0:
        case 0x0200:
        case 0x8664:
        case 0xaa64: return machine_description(machine);
        default: return "unknown";
    }
}

const char* subsystem_description(std::uint16_t subsystem) {
    switch (subsystem) {
        case 1: return "Native (kernel)";
        case 2: return "Windows GUI";
        case 3: return "Windows CUI (console)";
        case 5: return "OS/2 CUI";
        case 7: return "POSIX CUI";
        case 8: return "Native Win9x driver";
        case 9: return "Windows CE GUI";
        case 10: return "EFI application";
        case 11: return "EFI boot service driver";
        case 12: return "EFI runtime driver";
        case 13: return "EFI ROM";
        case 14: return "Xbox";
        case 16: return "Windows boot application";
        default: return nullptr;
    }
}

// Takes its wording from subsystem_description, so the two cannot differ on the values named here.
const char* subsystem_name(std::uint16_t subsystem) {
    // The default report names these four subsystems; every other is "unknown" there.
    switch (subsystem) {
        case 1:
        case 2:
        case 3:
        case 10: return subsystem_description(subsystem);
        default: return "unknown";
    }
}

namespace {

// TimeDateStamp as an unsigned count of seconds since 1970 in UTC:
// 0x80000000 and later are dates from 2038 on, never before 1970. The civil
// calendar of <chrono> needs no time zone and cannot fail for this range.
std::string formatted_time(std::uint32_t time_date_stamp, const char* format) {
    using namespace std::chrono;
    // Widened to 64 bits before it becomes a duration, so stamps with the top bit set stay
    // positive.
    const sys_seconds moment{seconds{static_cast<std::int64_t>(time_date_stamp)}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{moment - day};
    char text[32];
    // The format must consume exactly these six values in this order, with the types int,
    // unsigned, unsigned, int, int, int. The longer of the two formats in use gives 23 characters,
    // which fits the buffer with its terminator.
    std::snprintf(text, sizeof text, format, int{date.year()}, unsigned{date.month()}, unsigned{date.day()},
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

}  // namespace

std::string timestamp_text(std::uint32_t time_date_stamp) {
    if (time_date_stamp == 0 || time_date_stamp == 0xFFFFFFFFu) return "unknown";
    return formatted_time(time_date_stamp, "%04d-%02u-%02u %02d:%02d:%02d UTC");
}

std::optional<std::string> rfc3339_stamp(std::uint32_t time_date_stamp) {
    // The same two values that timestamp_text calls "unknown" give no value here, so a caller can
    // leave the time out or write a null.
    if (time_date_stamp == 0 || time_date_stamp == 0xFFFFFFFFu) return std::nullopt;
    return rfc3339_time(time_date_stamp);
}

// Unlike rfc3339_stamp, this treats no value as special: 0 gives 1970-01-01T00:00:00Z.
std::string rfc3339_time(std::uint32_t time_date_stamp) {
    return formatted_time(time_date_stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ");
}

const char* magic_description(std::uint16_t magic) {
    switch (magic) {
        case 0x10b: return "PE32";
        case 0x20b: return "PE32+";
        case 0x107: return "ROM";
        default: return nullptr;
    }
}

std::vector<std::string> file_characteristics_names(std::uint16_t value) { return names_of(value, file_flags); }

std::vector<std::string> dll_characteristics_names(std::uint16_t value) { return names_of(value, dll_flags); }

std::vector<std::string> clr_flags_names(std::uint32_t value) { return names_of(value, clr_flags); }

std::vector<std::string> file_flags_names(std::uint32_t value) { return names_of(value, version_file_flags); }

std::vector<std::string> ex_dll_characteristics_names(std::uint32_t value) {
    return names_of(value, ex_dll_characteristics);
}

std::vector<std::string> guard_flags_names(std::uint32_t value) {
    // The stride is passed as a field already named; without that, a stride of 1 would also appear
    // as 0x10000000 among the unnamed bits.
    std::vector<std::string> names = names_of(value, guard_flags, stride_mask);
    // The stride comes after the flags, before any unnamed bits.
    if (const std::uint32_t stride = value >> 28) {
        // No name in the table starts with "0x", so a last entry that does is the hex remainder,
        // and the stride goes in just before it. A value of 0x10000101 gives CF_INSTRUMENTED,
        // STRIDE_1, then the hex of 0x1.
        const auto at = names.empty() || names.back().rfind("0x", 0) != 0 ? names.end() : names.end() - 1;
        names.insert(at, "STRIDE_" + std::to_string(stride));
    }
    return names;
}

std::vector<std::string> section_characteristics_names(std::uint32_t value) {
    // The alignment field (bits 20-23) holds 1 for 1 byte up to 14 for 8192
    // bytes; it is named in its place among the bits, and 15, which no
    // alignment has, is left among the unnamed bits.
    const std::uint32_t alignment = (value & alignment_mask) >> 20;
    const bool named_alignment = alignment >= 1 && alignment <= 14;
    std::vector<std::string> names;
    // The whole field counts as named only when it holds a real alignment; a 0 there has no bits
    // to report anyway.
    std::uint32_t named = named_alignment ? alignment_mask : 0;
    for (const FlagName& flag : section_flags) {
        // 0x01000000 is the first table entry above bits 20-23, so the alignment lands in bit
        // order whether or not that flag is set. Were the entry removed, the alignment would
        // vanish from the list, its bits being already marked as named.
        if (named_alignment && flag.bit == 0x01000000) {
            // For 0x60500020 the field is 5 and 1 << 4 is 16, so the list reads CNT_CODE,
            // ALIGN_16BYTES, MEM_EXECUTE, MEM_READ.
            names.push_back("ALIGN_" + std::to_string(1u << (alignment - 1)) + "BYTES");
        }
        if (value & flag.bit) {
            names.emplace_back(flag.name);
            named |= flag.bit;
        }
    }
    if (const std::uint32_t rest = value & ~named) names.push_back(hex_value(rest));
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        // The separator goes before every name but the first, so there is none at the end, and an
        // empty list gives an empty string.
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace quillon
