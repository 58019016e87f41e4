/*
 * Prints the file header block of the text report, with the raw hex value beside each decoded one.
 * Two lookups serve it, one for the machine and one for the time stamp, and both answer "unknown"
 * where they have no better text.
 */
#include <chrono>
#include <cstdio>

#include "report/stages.h"

namespace quillon {

// Never null, so the result can go straight to the sink.
const char* machine_name(std::uint16_t machine) {
    switch (machine) {
        case 0x014c: return "x86 (i386)";
        case 0x01c0: return "ARM";
        case 0x0200: return "Itanium";
        case 0x8664: return "x64 (AMD64)";
        case 0xaa64: return "ARM64";
        default: return "unknown";
    }
}

std::string timestamp_text(std::uint32_t time_date_stamp) {
    // Both extremes, all bits clear and all bits set, are taken as no date.
    if (time_date_stamp == 0 || time_date_stamp == 0xFFFFFFFFu) return "unknown";
    // An unsigned count of seconds since 1970 in UTC: 0x80000000 and later
    // are dates from 2038 on, never before 1970. The civil calendar of
    // <chrono> needs no time zone and cannot fail for this range.
    using namespace std::chrono;
    const sys_seconds moment{seconds{static_cast<std::int64_t>(time_date_stamp)}};
    // Rounding down to whole days splits the moment into a date and a time of day: 0x80000000 is
    // 24855 days and 11648 seconds, which prints as 2038-01-19 03:14:08 UTC.
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{moment - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", int{date.year()},
                  unsigned{date.month()}, unsigned{date.day()},
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

void print_file_header(const FileHeader& header, TextSink& out) {
    out.styled(Style::Heading, "File header").end_line();
    // The number follows the name, so a machine shown as "unknown" can still be identified.
    out.text("  machine        : ").styled(Style::Decoded, machine_name(header.Machine)).text(" (")
        .begin(Style::Number).hex(header.Machine, 4).end().text(")").end_line();
    out.text("  sections       : ").begin(Style::Number).decimal(header.NumberOfSections).end().end_line();
    out.text("  timestamp      : ").begin(Style::Number).hex(header.TimeDateStamp, 8).end().text(" (")
        .styled(Style::Decoded, timestamp_text(header.TimeDateStamp)).text(")").end_line();
    out.text("  symtab offset  : ").begin(Style::Minor).hex(header.PointerToSymbolTable, 8).end().end_line();
    out.text("  characteristics: ").begin(Style::Number).hex(header.Characteristics, 4).end().end_line();
}

}  // namespace quillon
