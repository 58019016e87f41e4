#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "report/escape.h"
#include "report/format_names.h"

namespace quillon {
namespace {

TEST(MachineName, FiveNamedMachinesAndUnknown) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x014c, "x86 (i386)"}, {0x01c0, "ARM"},     {0x0200, "Itanium"}, {0x8664, "x64 (AMD64)"}, {0xaa64, "ARM64"},
        {0x0000, "unknown"},    {0x01c4, "unknown"}, {0xffff, "unknown"}, {0x6486, "unknown"},
    };
    for (const auto& [machine, name] : cases) {
        SCOPED_TRACE(machine);
        EXPECT_STREQ(machine_name(machine), name);
    }
}

TEST(SubsystemName, FourNamedSubsystemsAndUnknown) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {1, "Native (kernel)"},  {2, "Windows GUI"}, {3, "Windows CUI (console)"},
        {10, "EFI application"}, {0, "unknown"},     {9, "unknown"},
        {11, "unknown"},         {16, "unknown"},    {0xffff, "unknown"},
    };
    for (const auto& [subsystem, name] : cases) {
        SCOPED_TRACE(subsystem);
        EXPECT_STREQ(subsystem_name(subsystem), name);
    }
}

TEST(TimestampText, UnsignedSecondsSince1970InUtc) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "unknown"},
        {0xFFFFFFFF, "unknown"},
        {1, "1970-01-01 00:00:01 UTC"},
        {0x7FFFFFFF, "2038-01-19 03:14:07 UTC"},
        {0x80000000, "2038-01-19 03:14:08 UTC"},  // not a date before 1970
        {0xFFFFFFFE, "2106-02-07 06:28:14 UTC"},
        {0x6ac9cc7e, "2026-10-10 05:26:22 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},  // leap day
    };
    for (const auto& [stamp, text] : cases) {
        SCOPED_TRACE(stamp);
        EXPECT_EQ(timestamp_text(stamp), text);
    }
}

// The inert form of names and paths: one row per class of the rule.
TEST(InertNames, WellFormedTextStaysAndEverythingElseIsEscapedByteByByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"KERNEL32.dll", "KERNEL32.dll"},
        {"", ""},
        {" ~", " ~"},  // 0x20 and 0x7e are printable
        // C0 controls and DEL
        {"\x1b[31mred", "\\x1b[31mred"},
        {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        // a backslash is kept, except before an x, where it would seem to begin an escape
        {"back\\slash", "back\\slash"},
        {"C:\\Users\\a.pdb", "C:\\Users\\a.pdb"},
        {"\\x1b", "\\x5cx1b"},
        {"\\\\x", "\\\\x5cx"},  // the second backslash is the one before the x
        {"\\\x01", "\\\\x01"},  // a kept backslash, then an escape
        {"a\\", "a\\"},         // at the end
        {"\\X", "\\X"},         // only a lowercase x begins an escape
        // well-formed UTF-8 of every length stays
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},          // 日本
        {"\xf0\x9f\xa6\x89", "\xf0\x9f\xa6\x89"},                          // U+1F989
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},  // U+FFFF, U+10FFFF
        {"\xc2\xa0\xd8\x9b\xe2\x80\x8d", "\xc2\xa0\xd8\x9b\xe2\x80\x8d"},  // around the escaped ones
        // C1 controls: raw bytes, and their UTF-8 encodings
        {"\x80\x9b\x9f", "\\x80\\x9b\\x9f"},
        {"\xc2\x80\xc2\x9b\xc2\x9f", "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f"},
        // bidirectional and line-separating format characters
        {"\xd8\x9c", "\\xd8\\x9c"},                                      // U+061C
        {"\xe2\x80\x8e\xe2\x80\x8f", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f"},  // U+200E, U+200F
        {"\xe2\x80\xa8\xe2\x80\xa9", "\\xe2\\x80\\xa8\\xe2\\x80\\xa9"},  // U+2028, U+2029
        {"exe.\xe2\x80\xaetxt", "exe.\\xe2\\x80\\xaetxt"},               // U+202E
        {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x80\\xaa\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
        // ill-formed: each byte alone, decoding resumes at the next
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong '/'
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xe6\x97", "\\xe6\\x97"},                    // cut short at the end
        {"\xe6\x97"
         "A",
         "\\xe6\\x97"
         "A"},                              // cut short by ASCII
        {"\xc3\xc3\xa9", "\\xc3\xc3\xa9"},  // a bad lead, then a good sequence
        {"\xa9\xc3\xa9", "\\xa9\xc3\xa9"},  // a lone continuation byte
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(inert(name), shown);
        EXPECT_EQ(inert_length(name), shown.size());
    }
}

// A long name is written in pieces; cut anywhere, the pieces must add up to
// the inert form of the whole, with no sequence split into escapes.
TEST(InertNames, PiecesAddUpToTheWhole) {
    std::string name;
    for (int i = 0; i < 50; ++i) name += "ab\xe6\x97\xa5\xf0\x9f\xa6\x89\x01\xc3\xa9\x80\xa9\xa9\xa9\xa9\\x\\\\x\\";
    const std::string whole = inert(name);
    for (std::size_t piece = 4; piece <= 40; ++piece) {
        SCOPED_TRACE(piece);
        std::string copy, scratch, joined;
        write_inert(name, copy, scratch, piece, [&](std::string_view part) { joined.append(part); });
        EXPECT_EQ(joined, whole);
    }
}

// The reverse of the inert form: each \xHH is its byte, and everything else
// is itself. It must give back the bytes exactly, whatever they were.
std::string from_inert(std::string_view shown) {
    std::string bytes;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown.substr(i, 2) == "\\x" && i + 4 <= shown.size()) {
            bytes += static_cast<char>(std::stoi(std::string(shown.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            bytes += shown[i];
        }
    }
    return bytes;
}

TEST(InertNames, ReplacingEachEscapeByItsByteGivesBackTheBytes) {
    const std::string cases[] = {
        "C:\\Users\\x\\a.pdb", "\\x5c", "\\\\xx", "\\", "\\\x1b\\x1b", "\xe2\x80\xae\\x", "x\\", "\\\xff\\\\",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(inert(bytes));
        EXPECT_EQ(from_inert(inert(bytes)), bytes);
    }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST(FormatNames, FlagSetsInBitOrderWithTheUnnamedBitsLast) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(file_characteristics_names(0x2022), (Names{"EXECUTABLE_IMAGE", "LARGE_ADDRESS_AWARE", "DLL"}));
    EXPECT_EQ(file_characteristics_names(0x0040), (Names{"0x40"}));  // reserved
    EXPECT_EQ(file_characteristics_names(0), Names{});
    EXPECT_EQ(dll_characteristics_names(0x8160),
              (Names{"HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT", "TERMINAL_SERVER_AWARE"}));
    EXPECT_EQ(dll_characteristics_names(0x4011), (Names{"GUARD_CF", "0x11"}));
    // The alignment field is one value, not flags: 5 is 16 bytes, 14 is 8192.
    EXPECT_EQ(section_characteristics_names(0x60500020),
              (Names{"CNT_CODE", "ALIGN_16BYTES", "MEM_EXECUTE", "MEM_READ"}));
    EXPECT_EQ(section_characteristics_names(0x00E00000), (Names{"ALIGN_8192BYTES"}));
    EXPECT_EQ(section_characteristics_names(0x00100000), (Names{"ALIGN_1BYTES"}));
    EXPECT_EQ(section_characteristics_names(0x00F00001), (Names{"0xf00001"}));  // no alignment is 15
    EXPECT_EQ(clr_flags_names(0x00020009), (Names{"ILONLY", "STRONGNAMESIGNED", "32BITPREFERRED"}));
    // The stride is a field after the flags; unnamed bits come last.
    EXPECT_EQ(guard_flags_names(0x10000500), (Names{"CF_INSTRUMENTED", "CF_FUNCTION_TABLE_PRESENT", "STRIDE_1"}));
    EXPECT_EQ(guard_flags_names(0x20200100), (Names{"CF_INSTRUMENTED", "STRIDE_2", "0x200000"}));
    EXPECT_EQ(joined({"A", "B"}), "A, B");
}

TEST(FormatNames, EveryDocumentedMachineAndSubsystem) {
    const std::pair<std::uint16_t, const char*> machines[] = {
        {0xa641, "ARM64EC"},
        {0xa64e, "ARM64X"},
        {0x5064, "RISC-V 64"},
        {0x6264, "LoongArch 64"},
        {0x01c4, "ARM Thumb-2 (ARMNT)"},
        {0x0ebc, "EFI byte code"},
        {0x8664, "x64 (AMD64)"},
    };
    for (const auto& [machine, name] : machines) EXPECT_STREQ(machine_description(machine), name);
    EXPECT_EQ(machine_description(0x1234), nullptr);
    EXPECT_STREQ(subsystem_description(11), "EFI boot service driver");
    EXPECT_STREQ(subsystem_description(16), "Windows boot application");
    EXPECT_EQ(subsystem_description(4), nullptr);
    EXPECT_STREQ(magic_description(0x107), "ROM");
    EXPECT_EQ(magic_description(0x20c), nullptr);
    // The default report keeps its five names.
    EXPECT_STREQ(machine_name(0xa641), "unknown");
}

}  // namespace
}  // namespace quillon
