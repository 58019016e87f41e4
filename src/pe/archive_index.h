// An archive's symbol index: which member defines which symbol. Three
// layouts, each a count, a table of numbers, then the symbols' names, each
// ended by a NUL, one after another:
//   first linker member ("/"; GNU's only one): big-endian u32 count, then
//     count big-endian u32 member header offsets, then the names, in member order;
//   GNU's "/SYM64/": the same with big-endian u64 count and offsets;
//   second linker member (the second "/"): little-endian u32
//     NumberOfMembers, u32 member offsets[NumberOfMembers], u32
//     NumberOfSymbols, u16 Indices[NumberOfSymbols] (1-based into the
//     offsets), then the names, sorted;
//   ARM64EC symbols ("/<ECSYMBOLS>/"): the second member's symbol part
//     alone; its Indices point into the second member's offsets.
// Every count is a claim: a walk stops at the member's end, and what it
// walked against what was claimed is left for the report ("the member holds
// N of M").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image_buffer.h"
#include "pe/archive.h"

namespace quillon {

enum class SymbolIndexLayout : std::uint8_t {
    Offsets32,  // first linker member
    Offsets64,  // /SYM64/
    Indexed,    // second linker member, ARM64EC symbols
};

// The second linker member's table of member offsets.
struct MemberOffsets {
    std::uint64_t offset = 0;             // file offset of offsets[0]
    std::uint32_t NumberOfMembers = 0;    // claimed
    std::uint32_t members_in_member = 0;  // those of them inside the member
};

// Where one index's parts lie in the file.
struct SymbolIndex {
    SymbolIndexLayout layout = SymbolIndexLayout::Offsets32;
    // The symbols the index claims; none when the member does not hold the
    // count itself (a second member whose offsets run past its end).
    std::optional<std::uint64_t> count;
    // The entries of the table (offsets or Indices) that lie inside the
    // member. When that is fewer than `count`, the names' place is unknown
    // and no symbol is walked.
    std::uint64_t entries_in_member = 0;
    std::uint64_t entries_offset = 0;  // file offset of the table
    std::uint64_t names_offset = 0;    // the names run from here to names_end
    std::uint64_t names_end = 0;       // the end of the member's data in the file
    // Indexed: the member offsets the Indices point into (the second
    // member's; none for ARM64EC symbols without a second member).
    std::optional<MemberOffsets> members;
};

// The index in `member`, which must be of kind FirstLinker, Sym64,
// SecondLinker or EcSymbols; `second` gives the member offsets of an
// ARM64EC index.
SymbolIndex first_linker_index(const ImageBuffer& file, const ArchiveMember& member);
SymbolIndex sym64_index(const ImageBuffer& file, const ArchiveMember& member);
SymbolIndex second_linker_index(const ImageBuffer& file, const ArchiveMember& member);
SymbolIndex ec_symbols_index(const ImageBuffer& file, const ArchiveMember& member, const SymbolIndex* second);

// The header offset of member `number` (1-based, as Indices give it) of the
// second member's table; none for 0 or a number past the table in the member.
std::optional<std::uint64_t> member_offset(const ImageBuffer& file, const MemberOffsets& members, std::uint32_t number);

struct IndexSymbol {
    std::uint64_t position = 0;  // in the index, from 0
    // Up to its NUL; cut at the member's end when it has none there (then
    // unended is set, and it is the last symbol walked).
    std::string_view name;
    bool unended = false;
    std::optional<std::uint16_t> member_number;  // Indexed: the 1-based index as stored
    // The header offset of the member that defines it: as stored (offset
    // layouts), or looked up through member_number (none when that points
    // nowhere).
    std::optional<std::uint64_t> member_offset;
};

class SymbolIndexCursor {
public:
    SymbolIndexCursor(const ImageBuffer& file, const SymbolIndex& index) : file_(file), index_(index) {}
    // The next symbol; nothing once the count, the table in the member or
    // the names run out.
    std::optional<IndexSymbol> next();
    // The symbols yielded so far. After the walk, fewer than *count when the
    // member holds fewer symbols than it claims.
    std::uint64_t walked() const { return position_; }

private:
    const ImageBuffer& file_;
    const SymbolIndex& index_;
    std::uint64_t position_ = 0;
    std::uint64_t name_offset_ = 0;  // of the next name; 0 before the first
    bool ended_ = false;
};

// Whether the walk found every symbol the index claims.
inline bool holds_every_symbol(const SymbolIndex& index, const SymbolIndexCursor& walked) {
    return index.count && walked.walked() == *index.count;
}

// The member that defines `symbol`, found through the archive's index: the
// second linker member when there is one, else the first (or /SYM64/), then
// the ARM64EC symbols. Allocates nothing, and walks the names once, bounded
// by the member. A binary search over the sorted names would need the i-th
// name, and the names are packed: a table of their offsets would be as long
// as the index, and a search by byte position (back to the NUL before a
// probe) finds the name but not its position, which its Indices entry needs,
// without counting the NULs before it: a walk again. The walk also finds a
// name whatever order a writer left the names in (the first member's are in
// member order). Callers that want every symbol's member walk the cursor once.
struct DefiningMember {
    MemberKind index_kind = MemberKind::FirstLinker;  // the index it was found in
    IndexSymbol symbol;
};
std::optional<DefiningMember> defining_member(const ImageBuffer& file, const ArchiveIndexMembers& archive,
                                              std::string_view symbol);

}  // namespace quillon
