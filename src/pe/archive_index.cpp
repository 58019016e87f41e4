/*
 * Turns an archive's index members into a SymbolIndex, a set of counts and file offsets clipped to
 * the member, and walks that symbol by symbol. The functions that build an index read the counts
 * and work out where the tables and names lie; the cursor later reads entries and names through
 * those offsets. An index whose table does not fit keeps names_offset equal to names_end, and the
 * cursor yields nothing for it. defining_member joins both halves to look up one name.
 */
#include "pe/archive_index.h"

#include <algorithm>

#include "image/field.h"

namespace quillon {
namespace {

struct U16 : Record<2> {
    using Value = Field<std::uint16_t, 0>;
    using all_fields = FieldList<Value>;
};
struct U32 : Record<4> {
    using Value = Field<std::uint32_t, 0>;
    using all_fields = FieldList<Value>;
};
struct U64 : Record<8> {
    using Value = Field<std::uint64_t, 0>;
    using all_fields = FieldList<Value>;
};
static_assert(fields_tile<U16>() && fields_tile<U32>() && fields_tile<U64>());

// The first linker member and /SYM64/ hold their numbers big-endian, as the
// archive format began on big-endian machines.
std::uint64_t load_big_endian(const std::uint8_t* bytes, unsigned width) {
    // Each step moves the bytes so far up by eight bits, so the first byte ends highest: 00 00 01
    // 02 gives 0x102. A width above 8 would push the first bytes out.
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

std::uint64_t data_end(const ArchiveMember& member) { return member.data_offset + member.size_in_file; }

// The symbol part shared by the second linker member and the ARM64EC index:
// NumberOfSymbols at `at`, then the Indices, then the names, up to `end`.
void place_indexed_symbols(const ImageBuffer& file, SymbolIndex& index, std::uint64_t at, std::uint64_t end) {
    index.layout = SymbolIndexLayout::Indexed;
    // These defaults describe an index without entries or names, so an early return below still
    // leaves offsets that agree with each other.
    index.entries_offset = end;
    index.names_offset = end;
    index.names_end = end;
    if (!run_fits(end, at, 1, U32::size)) return;
    const std::uint64_t count = load<U32::Value>(file.view<U32>(at));
    index.count = count;
    index.entries_offset = at + U32::size;
    // The division counts whole entries: with 7 bytes left and a count of 5, three fit,
    // names_offset stays at `end`, and the cursor refuses the index.
    index.entries_in_member = std::min(count, (end - index.entries_offset) / U16::size);
    if (index.entries_in_member == count) index.names_offset = index.entries_offset + count * U16::size;
}

SymbolIndex offsets_index(const ImageBuffer& file, const ArchiveMember& member, SymbolIndexLayout layout) {
    const unsigned width = layout == SymbolIndexLayout::Offsets64 ? 8 : 4;
    SymbolIndex index;
    index.layout = layout;
    const std::uint64_t end = data_end(member);
    index.entries_offset = end;
    index.names_offset = end;
    index.names_end = end;
    if (member.size_in_file < width) return index;
    const std::uint64_t count = load_big_endian(file.bytes(member.data_offset, width), width);
    index.count = count;
    index.entries_offset = member.data_offset + width;
    // The room is divided by the width, and the claimed count is not multiplied yet: a 64-bit
    // count times 8 could wrap to a small number and seem to fit.
    index.entries_in_member = std::min(count, (end - index.entries_offset) / width);
    // No overflow: the whole table lies inside the member then.
    if (index.entries_in_member == count) index.names_offset = index.entries_offset + count * width;
    return index;
}

}  // namespace

SymbolIndex first_linker_index(const ImageBuffer& file, const ArchiveMember& member) {
    return offsets_index(file, member, SymbolIndexLayout::Offsets32);
}

SymbolIndex sym64_index(const ImageBuffer& file, const ArchiveMember& member) {
    return offsets_index(file, member, SymbolIndexLayout::Offsets64);
}

SymbolIndex second_linker_index(const ImageBuffer& file, const ArchiveMember& member) {
    SymbolIndex index;
    const std::uint64_t end = data_end(member);
    place_indexed_symbols(file, index, end, end);  // nothing found until the members' table is
    if (member.size_in_file < U32::size) return index;
    MemberOffsets members;
    members.NumberOfMembers = load<U32::Value>(file.view<U32>(member.data_offset));
    members.offset = member.data_offset + U32::size;
    members.members_in_member = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(members.NumberOfMembers, (end - members.offset) / U32::size));
    index.members = members;
    // The symbols follow the whole table, which must lie in the member.
    if (members.members_in_member < members.NumberOfMembers) return index;
    // With the data at 100 and NumberOfMembers 3, the offsets start at 104 and the symbol count is
    // read at 116. The product is taken in 64 bits because a 32-bit count times 4 can pass 32
    // bits.
    place_indexed_symbols(file, index, members.offset + std::uint64_t{members.NumberOfMembers} * U32::size, end);
    return index;
}

SymbolIndex ec_symbols_index(const ImageBuffer& file, const ArchiveMember& member, const SymbolIndex* second) {
    SymbolIndex index;
    place_indexed_symbols(file, index, member.data_offset, data_end(member));
    // Without a second member the symbols still carry their names and member_number, but no
    // member_offset.
    if (second != nullptr) index.members = second->members;
    return index;
}

std::optional<std::uint64_t> member_offset(const ImageBuffer& file, const MemberOffsets& members,
                                           std::uint32_t number) {
    // Refusing 0 first keeps number - 1 from wrapping. The upper bound is the entries present in
    // the member, not the claimed NumberOfMembers.
    if (number == 0 || number > members.members_in_member) return std::nullopt;
    return load<U32::Value>(file.view<U32>(members.offset + std::uint64_t{number - 1} * U32::size));
}

std::optional<IndexSymbol> SymbolIndexCursor::next() {
    const SymbolIndex& index = index_;
    if (ended_ || !index.count || index.entries_in_member < *index.count || position_ >= *index.count) {
        return std::nullopt;
    }
    const std::uint64_t at = position_ == 0 ? index.names_offset : name_offset_;
    // The names can run out before the count does. position_ then stays below *count, which is how
    // holds_every_symbol notices a short member.
    if (at >= index.names_end) {
        ended_ = true;
        return std::nullopt;
    }
    IndexSymbol symbol;
    symbol.position = position_;
    symbol.name = file_.cstring(at, index.names_end - at);
    // A NUL would lie before names_end, so a name that reaches names_end had none. With "a", NUL,
    // "bc", NUL at 200, names_end is 205: "a" puts the next name at 202, and "bc" stops at 204, so
    // it is ended.
    symbol.unended = at + symbol.name.size() == index.names_end;
    switch (index.layout) {
        case SymbolIndexLayout::Offsets32:
            symbol.member_offset = load_big_endian(file_.view<U32>(index.entries_offset + position_ * U32::size), 4);
            break;
        case SymbolIndexLayout::Offsets64:
            symbol.member_offset = load_big_endian(file_.view<U64>(index.entries_offset + position_ * U64::size), 8);
            break;
        case SymbolIndexLayout::Indexed:
            symbol.member_number = load<U16::Value>(file_.view<U16>(index.entries_offset + position_ * U16::size));
            if (index.members) symbol.member_offset = member_offset(file_, *index.members, *symbol.member_number);
            break;
    }
    name_offset_ = at + symbol.name.size() + 1;
    ended_ = symbol.unended;
    ++position_;
    return symbol;
}

std::optional<DefiningMember> defining_member(const ImageBuffer& file, const ArchiveIndexMembers& archive,
                                              std::string_view symbol) {
    // The cursor keeps a reference to `index`. The temporaries passed in below live until the
    // search call returns, which is long enough.
    const auto search = [&](const SymbolIndex& index, MemberKind kind) -> std::optional<DefiningMember> {
        SymbolIndexCursor cursor(file, index);
        while (const std::optional<IndexSymbol> found = cursor.next()) {
            // A name cut at the member's end is not the name it began.
            if (found->name == symbol && !found->unended) return DefiningMember{kind, *found};
        }
        return std::nullopt;
    };
    std::optional<SymbolIndex> second;
    if (archive.second_linker) second = second_linker_index(file, *archive.second_linker);
    std::optional<DefiningMember> found;
    if (second) {
        // A second linker member settles the matter for the ordinary indexes: when the name is not
        // in it, the first member and /SYM64/ are not tried, only the ARM64EC symbols.
        found = search(*second, MemberKind::SecondLinker);
    } else if (archive.first_linker) {
        found = search(first_linker_index(file, *archive.first_linker), MemberKind::FirstLinker);
    } else if (archive.sym64) {
        found = search(sym64_index(file, *archive.sym64), MemberKind::Sym64);
    }
    if (!found && archive.ec_symbols) {
        found = search(ec_symbols_index(file, *archive.ec_symbols, second ? &*second : nullptr), MemberKind::EcSymbols);
    }
    return found;
}

}  // namespace quillon
