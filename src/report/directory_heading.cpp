/*
 * Opens a data directory's block in either output form, working from a DirectoryLocation found
 * beforehand; the returned bool tells the caller whether to go on to the table.
 */
#include "report/directory_heading.h"

namespace quillon {

bool print_directory_heading(TextSink& out, std::string_view title, const DirectoryLocation& where) {
    if (where.place == DirectoryLocation::Place::Absent) {
        out.text(title).text(": (none)").end_line();
        return false;
    }
    if (where.place == DirectoryLocation::Place::NotInSection) {
        out.text(title).text(": (RVA ").hex(where.rva, 0).text(" not in any section)").end_line();
        return false;
    }
    // Absent and NotInSection have already returned, so the heading is printed only over a table
    // that can be located.
    out.styled(Style::Heading, title).end_line();
    return true;
}

bool write_directory_location(JsonSink& out, const DirectoryLocation& where) {
    switch (where.place) {
        case DirectoryLocation::Place::Absent: out.key("status").text("absent"); break;
        case DirectoryLocation::Place::NotInSection: out.key("status").text("not_in_section"); break;
        case DirectoryLocation::Place::At: out.key("status").text("present"); break;
    }
    // Written for all three places, so the member is there even beside "absent".
    out.key("rva").uint(where.rva);
    return where.place == DirectoryLocation::Place::At;
}

}  // namespace quillon
