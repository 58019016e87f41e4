#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "report/escape.h"
#include "report/stages.h"

namespace quillon {
namespace {

TEST(MachineName, FiveNamedMachinesAndUnknown) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x014c, "x86 (i386)"}, {0x01c0, "ARM"},     {0x0200, "Itanium"},
        {0x8664, "x64 (AMD64)"}, {0xaa64, "ARM64"},  {0x0000, "unknown"},
        {0x01c4, "unknown"},    {0xffff, "unknown"}, {0x6486, "unknown"},
    };
    for (const auto& [machine, name] : cases) {
        SCOPED_TRACE(machine);
        EXPECT_STREQ(machine_name(machine), name);
    }
}

TEST(SubsystemName, FourNamedSubsystemsAndUnknown) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {1, "Native (kernel)"}, {2, "Windows GUI"}, {3, "Windows CUI (console)"},
        {10, "EFI application"}, {0, "unknown"},   {9, "unknown"},
        {11, "unknown"},        {16, "unknown"},   {0xffff, "unknown"},
    };
    for (const auto& [subsystem, name] : cases) {
        SCOPED_TRACE(subsystem);
        EXPECT_STREQ(subsystem_name(subsystem), name);
    }
}

TEST(TimestampText, UnsignedSecondsSince1970InUtcWhateverTheTimeZone) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "unknown"},
        {0xFFFFFFFF, "unknown"},
        {1, "1970-01-01 00:00:01 UTC"},
        {0x7FFFFFFF, "2038-01-19 03:14:07 UTC"},
        {0x80000000, "2038-01-19 03:14:08 UTC"},  // not a date before 1970
        {0xFFFFFFFE, "2106-02-07 06:28:14 UTC"},
        {0x6ac9cc7e, "2026-10-10 05:26:22 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},   // leap day
    };
    const char* saved = std::getenv("TZ");
    const std::string saved_tz = saved ? saved : "";
    for (const char* tz : {"UTC", "America/New_York", "Asia/Kathmandu", "Pacific/Chatham"}) {
        setenv("TZ", tz, 1);
        tzset();
        for (const auto& [stamp, text] : cases) {
            SCOPED_TRACE(testing::Message() << tz << " " << stamp);
            EXPECT_EQ(timestamp_text(stamp), text);
        }
    }
    if (saved) setenv("TZ", saved_tz.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST(EscapeControlBytes, ControlBytesBecomeHexEscapesAndAllElseStays) {
    const std::pair<std::string, std::string> cases[] = {
        {"KERNEL32.dll", "KERNEL32.dll"},
        {"", ""},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {" ~", " ~"},                                 // 0x20 and 0x7e are printable
        {"caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff"},  // high bytes, UTF-8 included, stay
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(escape_control_bytes(name), shown);
    }
}

}  // namespace
}  // namespace quillon
