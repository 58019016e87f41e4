/*
 * Reads an archive's member headers in file order and decodes each into its numbers, kind,
 * resolved name and first problem found. The walk carries state: the number of "/" members passed
 * decides the kind of the next one, and the first "//" member supplies the text for later "/N"
 * names. A member with a problem is still returned, but it ends the walk. The index lookup runs
 * the same cursor over the leading members, and its result lets a single member be decoded later
 * from its header offset.
 */
#include "pe/archive.h"

#include <algorithm>
#include <cstring>

namespace quillon {
namespace {

using H = ArchiveMemberHeader;

// The view spans the field's full width, padding included, and points into the header itself:
// nothing is copied or NUL-terminated.
template <typename F>
std::string_view text_of(const std::uint8_t* header) {
    return {reinterpret_cast<const char*>(field_at<F>(header)), F::width};
}

// An all-blank field comes out empty. Leading spaces stay, and make a number malformed.
std::string_view trim_trailing_spaces(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The kind an index member's name gives it; File for any other name.
MemberKind kind_of(std::string_view name, std::uint32_t linkers_seen) {
    // The count covers the "/" members already passed, so one name yields three kinds: 0 gives the
    // first linker, 1 the second, 2 or more an extra.
    if (name == "/") {
        if (linkers_seen == 0) return MemberKind::FirstLinker;
        return linkers_seen == 1 ? MemberKind::SecondLinker : MemberKind::ExtraLinker;
    }
    if (name == "//") return MemberKind::LongNames;
    if (name == "/<ECSYMBOLS>/") return MemberKind::EcSymbols;
    if (name == "/<HYBRIDMAP>/") return MemberKind::HybridMap;
    if (name == "/SYM64/") return MemberKind::Sym64;
    return MemberKind::File;
}

}  // namespace

// A blank field yields no value but is not marked malformed, so callers can tell absent from
// wrong. In base 8, "644" goes through 6 and 52 to 420, while "648" is malformed at its last
// character.
HeaderNumber parse_header_number(std::string_view field, unsigned base) {
    HeaderNumber number;
    const std::string_view digits = trim_trailing_spaces(field);
    if (digits.empty()) return number;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (c < '0' || digit >= base) {
            number.malformed = true;
            return number;
        }
        // No overflow: a field holds at most 16 digits.
        value = value * base + digit;
    }
    number.value = value;
    return number;
}

// The text returned points into the file's bytes, so it must not outlive them.
LongName long_name_at(const ImageBuffer& file, const LongNames& long_names, std::uint64_t offset) {
    LongName name;
    // Checked first so that the subtraction below cannot wrap: with room 100, offset 90 leaves 10
    // bytes, while offset 100 is already outside.
    if (offset >= long_names.room) {
        name.problem = NameProblem::LongNameOutside;
        return name;
    }
    const std::uint64_t start = long_names.offset + offset;
    const std::uint64_t room = std::min(long_names.room - offset, longest_member_name);
    // In short runs, so that little past the name's end is read (and
    // counted): GNU names end with "/\n", which a scan for NUL would pass,
    // and Microsoft's with NUL.
    const char* text = reinterpret_cast<const char*>(file.bytes(start, 0));
    std::uint64_t length = 0;
    bool gnu_end = false;
    while (length < room) {
        const std::uint64_t run = std::min(long_name_scan_run, room - length);
        const auto* bytes = reinterpret_cast<const char*>(file.bytes(start + length, run));
        const auto* end = std::find_if(bytes, bytes + run, [](char c) { return c == '\0' || c == '\n'; });
        length += static_cast<std::uint64_t>(end - bytes);
        if (end != bytes + run) {
            // Only a newline makes the slash before it part of the ending; a name ended by NUL
            // keeps its slash. "abc.obj/\n" stops at length 8 and gives 7 characters of text.
            gnu_end = *end == '\n';
            break;
        }
    }
    // A terminator leaves length below room, so equality means none was found within the member or
    // the longest_member_name cap. The bytes scanned are still returned as the name.
    if (length == room) name.problem = NameProblem::LongNameUnended;
    name.text = std::string_view(text, length);
    // GNU's "/" before the "\n" ends the name; it is no part of it.
    if (gnu_end && !name.text.empty() && name.text.back() == '/') name.text.remove_suffix(1);
    return name;
}

ArchiveMemberCursor::ArchiveMemberCursor(const ImageBuffer& file) : file_(file) {
    const bool archive = file.size() >= archive_magic.size() &&
                         std::memcmp(file.bytes(0, archive_magic.size()), archive_magic.data(), 8) == 0;
    // Without the magic the cursor starts at the end of the file, so the first next() returns
    // nothing rather than a problem.
    offset_ = archive ? archive_magic.size() : file.size();
}

// Starts at a header inside the archive. With the count preset to 2, a "/" member read from here
// is an ExtraLinker, whatever its real place.
ArchiveMemberCursor::ArchiveMemberCursor(const ImageBuffer& file, std::uint64_t offset,
                                         const std::optional<LongNames>& long_names)
    : file_(file), offset_(offset), linkers_seen_(2), long_names_(long_names) {}

std::optional<ArchiveMember> ArchiveMemberCursor::next() {
    if (stopped_ || offset_ >= file_.size()) return std::nullopt;
    ArchiveMember member;
    member.index = index_++;
    member.header_offset = offset_;
    // The whole header must fit before any field is read; it also keeps the size subtraction below
    // from wrapping.
    if (!run_fits(file_.size(), offset_, 1, H::size)) {
        member.problem = MemberProblem::HeaderCut;
        stopped_ = true;
        return member;
    }
    const std::uint8_t* header = file_.view<H>(offset_);
    member.raw_name = trim_trailing_spaces(text_of<H::Name>(header));
    member.Date = parse_header_number(text_of<H::Date>(header));
    member.UserID = parse_header_number(text_of<H::UserID>(header));
    member.GroupID = parse_header_number(text_of<H::GroupID>(header));
    member.Mode = parse_header_number(text_of<H::Mode>(header), 8);
    member.Size = parse_header_number(text_of<H::Size>(header));
    member.data_offset = offset_ + H::size;
    // Clamped to what the file holds: a Size of 500 with 200 bytes left gives 200, and the
    // mismatch is reported below as SizePastEnd.
    if (member.Size.value) {
        member.size_in_file = std::min(*member.Size.value, file_.size() - member.data_offset);
    }

    member.kind = kind_of(member.raw_name, linkers_seen_);
    // Counted after kind_of, which needs the number of "/" members before this one.
    if (member.raw_name == "/") ++linkers_seen_;
    if (member.kind != MemberKind::File) {
        member.name = member.raw_name;
    } else if (member.raw_name.size() > 1 && member.raw_name.front() == '/') {
        // "/N": N bytes into the "//" member's data.
        const HeaderNumber offset = parse_header_number(member.raw_name.substr(1));
        // The trimmed name has at least one character after the slash, so a missing value means a
        // non-digit, as in "/abc"; the raw name then stands in.
        if (!offset.value) {
            member.name = member.raw_name;
            member.name_problem = NameProblem::BadLongNameOffset;
        } else if (!long_names_) {
            // The offset is kept, but name stays unset because there is no text to look it up in.
            member.long_name_offset = offset.value;
            member.name_problem = NameProblem::NoLongNames;
        } else {
            member.long_name_offset = offset.value;
            const LongName name = long_name_at(file_, *long_names_, *offset.value);
            member.name = name.text;
            member.name_problem = name.problem;
        }
    } else {
        member.name = member.raw_name;
        // Short names may end with a slash that marks their end: "a.obj/" becomes "a.obj", and
        // spaces inside a name survive.
        if (member.name.size() > 1 && member.name.back() == '/') member.name.remove_suffix(1);
    }

    const std::string_view end_of_header = text_of<H::EndOfHeader>(header);
    // The first failing check wins, and the fields decoded above stay filled in. Name problems are
    // kept apart and do not end the walk.
    if (end_of_header != "`\n") {
        member.problem = MemberProblem::NoEndOfHeader;
    } else if (!member.Size.value) {
        member.problem = MemberProblem::BadSize;
    } else if (member.size_in_file < *member.Size.value) {
        member.problem = MemberProblem::SizePastEnd;
    }
    if (member.problem != MemberProblem::None) {
        // The next header is found from this member's Size, so after a bad header or size there is
        // no position to go on from.
        stopped_ = true;
        return member;
    }
    // The first "//" names the members after it.
    if (member.kind == MemberKind::LongNames && !long_names_) {
        long_names_ = LongNames{member.data_offset, member.size_in_file};
    }
    offset_ = member.next_offset();
    return member;
}

ArchiveIndexMembers locate_archive_index(const ImageBuffer& file) {
    ArchiveIndexMembers index;
    ArchiveMemberCursor cursor(file);
    // Stops at the first ordinary or damaged member, so index members placed after a file are not
    // found and a damaged one is not recorded.
    while (std::optional<ArchiveMember> member = cursor.next()) {
        if (member->problem != MemberProblem::None || member->kind == MemberKind::File) break;
        std::optional<ArchiveMember>* slot = nullptr;
        switch (member->kind) {
            case MemberKind::FirstLinker: slot = &index.first_linker; break;
            case MemberKind::SecondLinker: slot = &index.second_linker; break;
            case MemberKind::LongNames: slot = &index.long_names; break;
            case MemberKind::EcSymbols: slot = &index.ec_symbols; break;
            case MemberKind::HybridMap: slot = &index.hybrid_map; break;
            case MemberKind::Sym64: slot = &index.sym64; break;
            case MemberKind::ExtraLinker:
            case MemberKind::File: break;
        }
        // The first member of each kind is kept and later duplicates are ignored; an ExtraLinker
        // has no slot and is passed over.
        if (slot != nullptr && !*slot) *slot = member;
    }
    return index;
}

// A fresh cursor takes one step, so the member's index does not tell its place in the archive. The
// offset is only range-checked; a wrong one has to show up as a problem in the decoded header.
std::optional<ArchiveMember> member_at(const ImageBuffer& file, std::uint64_t header_offset,
                                       const ArchiveIndexMembers& index) {
    if (header_offset < archive_magic.size() || header_offset >= file.size()) return std::nullopt;
    std::optional<LongNames> long_names;
    if (index.long_names) long_names = LongNames{index.long_names->data_offset, index.long_names->size_in_file};
    return ArchiveMemberCursor(file, header_offset, long_names).next();
}

// The returned strings are literals and need no freeing. The return after the switch covers values
// outside the enumeration.
const char* member_kind_name(MemberKind kind) {
    switch (kind) {
        case MemberKind::FirstLinker: return "first linker member";
        case MemberKind::SecondLinker: return "second linker member";
        case MemberKind::ExtraLinker: return "extra linker member";
        case MemberKind::LongNames: return "long names member";
        case MemberKind::EcSymbols: return "ARM64EC symbols member";
        case MemberKind::HybridMap: return "hybrid map member";
        case MemberKind::Sym64: return "64-bit symbol index";
        case MemberKind::File: return "file";
    }
    return "file";
}

const char* member_problem_text(MemberProblem problem) {
    switch (problem) {
        case MemberProblem::None: return "";
        case MemberProblem::HeaderCut: return "the file ends inside the member's header";
        case MemberProblem::NoEndOfHeader: return "the header does not end with \"`\\n\"";
        case MemberProblem::BadSize: return "the header's Size is not a decimal number";
        case MemberProblem::SizePastEnd: return "the member's Size runs past the end of the file";
    }
    return "";
}

const char* name_problem_text(NameProblem problem) {
    switch (problem) {
        case NameProblem::None: return "";
        case NameProblem::BadLongNameOffset: return "the name's long-name offset is not a decimal number";
        case NameProblem::NoLongNames: return "no long names member comes before the member";
        case NameProblem::LongNameOutside: return "the long-name offset lies outside the long names member";
        case NameProblem::LongNameUnended: return "the long name has no end inside the long names member";
    }
    return "";
}

}  // namespace quillon
