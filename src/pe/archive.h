// An archive ("!<arch>\n": a static library or an import library): a run of
// members, each behind a 60-byte header of ASCII fields, each starting on an
// even offset. Walked one member at a time from offset 8, bounded by the
// file; nothing is allocated from a size the file claims. A member whose
// header cannot be trusted is yielded with its problem, and the walk ends
// there without failing the report. The symbol index members are decoded in
// pe/archive_index.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image/field.h"
#include "image/image_buffer.h"

namespace quillon {

constexpr std::string_view archive_magic = "!<arch>\n";

// A member's header. Every field is ASCII, padded with spaces.
struct ArchiveMemberHeader : Record<60> {
    using Name = Field<std::uint8_t[16], 0>;
    using Date = Field<std::uint8_t[12], 16>;        // decimal seconds since 1970
    using UserID = Field<std::uint8_t[6], 28>;       // decimal
    using GroupID = Field<std::uint8_t[6], 34>;      // decimal
    using Mode = Field<std::uint8_t[8], 40>;         // octal
    using Size = Field<std::uint8_t[10], 48>;        // decimal: the data's bytes, the header not counted
    using EndOfHeader = Field<std::uint8_t[2], 58>;  // "`\n"
    using all_fields = FieldList<Name, Date, UserID, GroupID, Mode, Size, EndOfHeader>;
};
static_assert(fields_tile<ArchiveMemberHeader>());

// A number field as stored: digits, then spaces. All spaces is no value;
// anything else (a sign, a leading space, a letter, an 8 in octal) is
// malformed.
struct HeaderNumber {
    std::optional<std::uint64_t> value;
    bool malformed = false;
};

enum class MemberKind : std::uint8_t {
    FirstLinker,   // the first "/": big-endian offsets, names in member order (GNU's only index)
    SecondLinker,  // the second "/": the sorted index of Microsoft's format
    ExtraLinker,   // a third or later "/": no index anyone reads
    LongNames,     // "//": the names too long for the header
    EcSymbols,     // "/<ECSYMBOLS>/": the ARM64EC symbols' index
    HybridMap,     // "/<HYBRIDMAP>/": the ARM64X hybrid map
    Sym64,         // "/SYM64/": GNU's index with 64-bit offsets
    File,          // an ordinary member (an object, an import object), under a name of its own
};

// What stops the walk at a member. Past the member's header nothing is
// trusted: the member is the last one yielded.
enum class MemberProblem : std::uint8_t {
    None,
    HeaderCut,      // fewer than 60 bytes are left for its header: nothing else of it is decoded
    NoEndOfHeader,  // EndOfHeader is not "`\n": this is no header (a member before it lied about its size)
    BadSize,        // Size is not a decimal number: where the next member begins is unknown
    SizePastEnd,    // Size runs past the end of the file: the data is cut there
};

// Why a member's name is not, or not wholly, known. None of these stops the walk.
enum class NameProblem : std::uint8_t {
    None,
    BadLongNameOffset,  // "/" and more, neither a name of the format nor "/" and a decimal number
    NoLongNames,        // "/N" with no "//" member before it
    LongNameOutside,    // N at or past the end of the "//" member's data in the file
    LongNameUnended,    // no "/\n" or NUL within the member or the longest name read: cut there
};

// The longest name read from the "//" member. Names are paths at most; the
// cap keeps a member of unended bytes, which every "/N" may point into, from
// being scanned to its end for each member: the work then grows with the
// members, not with the members times that member's length.
constexpr std::uint64_t longest_member_name = 4096;
// The bytes of a long name read (and counted) at a time: most names end
// within one run, and no more than a run's worth past a name is read.
constexpr std::uint64_t long_name_scan_run = 32;

struct ArchiveMember {
    std::uint32_t index = 0;          // of the member in the walk, from 0
    std::uint64_t header_offset = 0;  // file offset of its header
    std::string_view raw_name;        // Name as stored, trailing spaces removed
    HeaderNumber Date, UserID, GroupID;
    HeaderNumber Mode;  // octal
    HeaderNumber Size;
    std::uint64_t data_offset = 0;   // right after the header
    std::uint64_t size_in_file = 0;  // Size cut to the end of the file; 0 when Size is malformed
    MemberKind kind = MemberKind::File;
    // The member's name: for a File, the header's name with GNU's trailing
    // "/" removed, or the long name "/N" points at; for an index member, its
    // name as stored ("/", "//", ...).
    std::string_view name;
    std::optional<std::uint64_t> long_name_offset;  // N of "/N"
    NameProblem name_problem = NameProblem::None;
    MemberProblem problem = MemberProblem::None;

    // Where the next header begins: after the data and the byte that pads it
    // to an even offset.
    std::uint64_t next_offset() const { return data_offset + size_in_file + (size_in_file & 1); }
};

// The data of the "//" member, in the file.
struct LongNames {
    std::uint64_t offset = 0;
    std::uint64_t room = 0;
};

class ArchiveMemberCursor {
public:
    // Yields nothing when `file` does not begin with archive_magic.
    explicit ArchiveMemberCursor(const ImageBuffer& file);
    // A walk from the header at `offset`, with the long names member given.
    ArchiveMemberCursor(const ImageBuffer& file, std::uint64_t offset, const std::optional<LongNames>& long_names);
    // The next member; nothing at the end of the file or after a member
    // with a problem.
    std::optional<ArchiveMember> next();
    // Whether the walk ended at the end of the file, not at a problem.
    bool ended_cleanly() const { return !stopped_; }

private:
    const ImageBuffer& file_;
    std::uint64_t offset_ = 0;  // of the next header; past the end when the walk is over
    std::uint32_t index_ = 0;
    std::uint32_t linkers_seen_ = 0;
    std::optional<LongNames> long_names_;
    bool stopped_ = false;
};

// The number in a header field: decimal, or octal when `base` is 8.
HeaderNumber parse_header_number(std::string_view field, unsigned base = 10);

// The long name at `offset` of the "//" member: up to "/\n" (GNU) or NUL
// (Microsoft), read no further than the member and longest_member_name.
struct LongName {
    std::string_view text;
    NameProblem problem = NameProblem::None;  // LongNameOutside or LongNameUnended, else None
};
LongName long_name_at(const ImageBuffer& file, const LongNames& long_names, std::uint64_t offset);

// The index members at the head of an archive, met before its first
// ordinary member: the first of each kind.
struct ArchiveIndexMembers {
    std::optional<ArchiveMember> first_linker, second_linker, long_names, ec_symbols, hybrid_map, sym64;
};
ArchiveIndexMembers locate_archive_index(const ImageBuffer& file);

// The member whose header is at `header_offset` (as a symbol index gives
// it), its name resolved through the archive's long names member; nothing
// when the offset lies outside the members (before the first, past the end).
// It is read as a member after the index members: a "/" there is no index.
std::optional<ArchiveMember> member_at(const ImageBuffer& file, std::uint64_t header_offset,
                                       const ArchiveIndexMembers& index);

const char* member_kind_name(MemberKind kind);
const char* member_problem_text(MemberProblem problem);
const char* name_problem_text(NameProblem problem);

}  // namespace quillon
