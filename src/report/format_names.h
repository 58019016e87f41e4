// Names for the values and flag sets of the PE/COFF format, one table each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/headers.h"  // data_directory_name

namespace quillon {

// Every machine type of the current format documentation, described; nothing
// for a value it does not list.
const char* machine_description(std::uint16_t machine);

// The default report's name of a machine: the five it names ("x86 (i386)",
// "ARM", "Itanium", "x64 (AMD64)", "ARM64") as described above, "unknown"
// for every other.
const char* machine_name(std::uint16_t machine);

// Every subsystem value, described; nothing for an unlisted one.
const char* subsystem_description(std::uint16_t subsystem);
// The default report's name of a subsystem: Native, Windows GUI and CUI, EFI
// application as described above, "unknown" for every other.
const char* subsystem_name(std::uint16_t subsystem);

// TimeDateStamp as "YYYY-MM-DD hh:mm:ss UTC", or "unknown" for 0 and 0xFFFFFFFF.
std::string timestamp_text(std::uint32_t time_date_stamp);
// The same moment in RFC 3339 UTC, "2023-02-18T22:16:11Z", for any value.
std::string rfc3339_time(std::uint32_t time_date_stamp);
// The same, or nothing for 0 and 0xFFFFFFFF, which stand for no time.
std::optional<std::string> rfc3339_stamp(std::uint32_t time_date_stamp);

// "PE32" (0x10b), "PE32+" (0x20b), "ROM" (0x107); nothing otherwise.
const char* magic_description(std::uint16_t magic);

struct FlagName {
    std::uint32_t bit;
    const char* name;
};

// The names of the set bits, in bit order, then "0x..." for the bits that
// no name covers.
std::vector<std::string> file_characteristics_names(std::uint16_t value);
std::vector<std::string> dll_characteristics_names(std::uint16_t value);
// Section flags, with the alignment field (bits 20-23) named as ALIGN_nBYTES.
std::vector<std::string> section_characteristics_names(std::uint32_t value);
// The CLR header's flags: ILONLY, 32BITREQUIRED, IL_LIBRARY, STRONGNAMESIGNED,
// NATIVE_ENTRYPOINT, TRACKDEBUGDATA, 32BITPREFERRED.
std::vector<std::string> clr_flags_names(std::uint32_t value);
// The load configuration's GuardFlags, with the function table's stride
// (bits 28-31) as STRIDE_n.
std::vector<std::string> guard_flags_names(std::uint32_t value);

// The version resource's dwFileFlags: DEBUG, PRERELEASE, PATCHED,
// PRIVATEBUILD, INFOINFERRED, SPECIALBUILD.
std::vector<std::string> file_flags_names(std::uint32_t value);
// The extended DLL characteristics of a debug entry of that type (CET_COMPAT...).
std::vector<std::string> ex_dll_characteristics_names(std::uint32_t value);

// The names joined by ", " ("" for none).
std::string joined(const std::vector<std::string>& names);

}  // namespace quillon
