// The archive decoder on archives placed field by field: each header style
// and its names, every malformed header that stops the walk, the three
// layouts of the symbol index, the lookup of a symbol's member, and the work
// every walk does, counted in the bytes it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "pe/archive.h"
#include "pe/archive_index.h"
#include "unit/archive_fixture.h"

namespace quillon {
namespace {

using testpe::ArchiveFixture;
using testpe::IndexEntry;
using testpe::MemberFields;

// The distance from a member's header to its data, and what each whole header adds to the bytes a
// walk reads.
constexpr std::uint64_t header_size = ArchiveMemberHeader::size;

// Runs a member cursor until it yields nothing, then asks whether it ended cleanly, which is
// settled once the loop is over. The members' names point into `file`, so the buffer must outlive
// the returned vector whenever names are looked at.
std::vector<ArchiveMember> walk(const ImageBuffer& file, bool* clean = nullptr) {
    ArchiveMemberCursor cursor(file);
    std::vector<ArchiveMember> members;
    while (std::optional<ArchiveMember> member = cursor.next()) members.push_back(*member);
    if (clean != nullptr) *clean = cursor.ended_cleanly();
    return members;
}

// One symbol as the index gives it, with its name copied so that it can be compared as a value.
// `number` is empty for the indexes that hold offsets directly; `offset` is empty when a member
// number leads to no entry of the member table.
struct WalkedSymbol {
    std::string name;
    std::optional<std::uint16_t> number;
    std::optional<std::uint64_t> offset;
    bool operator==(const WalkedSymbol&) const = default;
};

// Collects the symbols an index yields. The cursor's own tally is read after the loop, so that a
// test can compare what was really walked with the count the index claims.
std::vector<WalkedSymbol> walk_index(const ImageBuffer& file, const SymbolIndex& index,
                                     std::uint64_t* walked = nullptr) {
    SymbolIndexCursor cursor(file, index);
    std::vector<WalkedSymbol> symbols;
    while (std::optional<IndexSymbol> symbol = cursor.next()) {
        symbols.push_back({std::string(symbol->name), symbol->member_number, symbol->member_offset});
    }
    if (walked != nullptr) *walked = cursor.walked();
    return symbols;
}

TEST(Archive, HeaderNumbersAreDigitsThenSpaces) {
    // A field has three outcomes: a value, no value because it is blank, and malformed. Blank must
    // stay apart from malformed, so both members are checked for every row.
    struct Case {
        const char* field;
        unsigned base;
        std::optional<std::uint64_t> value;
        bool malformed;
    };
    // Ten nines exceed 32 bits (the largest such number is 4294967295), so the value needs 64. The
    // base comes from the caller: "644" in base 8 is 0644, and the digit 8 makes "648" malformed
    // there.
    const Case cases[] = {
        {"1234      ", 10, 1234, false},         {"0         ", 10, 0, false},
        {"9999999999", 10, 9999999999, false},    // all ten digits of Size
        {"          ", 10, std::nullopt, false},  // blank: no value (Microsoft's linker members' UserID)
        {"", 10, std::nullopt, false},           {" 12       ", 10, std::nullopt, true},  // a leading space
        {"12 3      ", 10, std::nullopt, true},                                           // a space inside
        {"-1        ", 10, std::nullopt, true},  {"+1        ", 10, std::nullopt, true},
        {"12x       ", 10, std::nullopt, true},  {"0x10      ", 10, std::nullopt, true},
        {"100644  ", 8, 0100644, false},         {"644     ", 8, 0644, false},
        {"648     ", 8, std::nullopt, true},  // 8 is no octal digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const HeaderNumber number = parse_header_number(c.field, c.base);
        EXPECT_EQ(number.value, c.value);
        EXPECT_EQ(number.malformed, c.malformed);
    }
}

// GNU's layout: one "/" index, "//" with names ended by "/\n", short names
// ended by "/", and members padded to even offsets.
TEST(Archive, GnuMembersAndTheirNames) {
    ArchiveFixture a;
    const std::size_t index = a.member("/", std::string(12, '\0'));
    // The first name with its "/\n" takes 22 bytes, which is why the second is reached as "/22".
    // The whole is 35 bytes, so the fixture pads this member too.
    const std::string long_names = "a_long_object_name.o/\ndir/other.o/\n";
    const std::size_t names = a.member("//", long_names);
    const std::size_t shorter = a.member("short.o/", "odd");  // 3 bytes and a pad byte
    const std::size_t first_long = a.member("/0", "data");
    const std::size_t second_long = a.member("/22", "x");
    const std::size_t plain = a.member("plain.o", "");  // no trailing "/": the name as it is
    const ImageBuffer file = a.buffer();

    bool clean = false;
    const std::vector<ArchiveMember> members = walk(file, &clean);
    EXPECT_TRUE(clean);
    // The loop below indexes `expected` by member, so a wrong count has to stop the test here
    // rather than read past the array.
    ASSERT_EQ(members.size(), 6u);
    struct Expected {
        std::size_t header;
        MemberKind kind;
        const char* name;
        std::uint64_t size;
        std::optional<std::uint64_t> long_name_offset;
    };
    // The header offsets are those the fixture returned while placing the members, so the walk is
    // compared with where the bytes really lie.
    const Expected expected[] = {
        {index, MemberKind::FirstLinker, "/", 12, std::nullopt},
        {names, MemberKind::LongNames, "//", long_names.size(), std::nullopt},
        {shorter, MemberKind::File, "short.o", 3, std::nullopt},
        {first_long, MemberKind::File, "a_long_object_name.o", 4, 0},
        {second_long, MemberKind::File, "dir/other.o", 1, 22},  // a "/" inside a long name stays
        {plain, MemberKind::File, "plain.o", 0, std::nullopt},
    };
    for (std::size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(i);
        const ArchiveMember& m = members[i];
        EXPECT_EQ(m.index, i);
        EXPECT_EQ(m.header_offset, expected[i].header);
        EXPECT_EQ(m.data_offset, expected[i].header + header_size);
        EXPECT_EQ(m.kind, expected[i].kind);
        EXPECT_EQ(m.name, expected[i].name);
        EXPECT_EQ(m.Size.value, expected[i].size);
        // Nothing is cut in this archive, so the bytes present equal the Size field.
        EXPECT_EQ(m.size_in_file, expected[i].size);
        EXPECT_EQ(m.long_name_offset, expected[i].long_name_offset);
        EXPECT_EQ(m.name_problem, NameProblem::None);
        EXPECT_EQ(m.problem, MemberProblem::None);
        EXPECT_EQ(m.Date.value, 0u);
        EXPECT_EQ(m.UserID.value, 0u);
        EXPECT_EQ(m.GroupID.value, 0u);
        // The fixture writes "644" as text, and Mode is read as octal.
        EXPECT_EQ(m.Mode.value, 0644u);
    }
    EXPECT_EQ(members[3].raw_name, "/0");
    EXPECT_EQ(members[2].raw_name, "short.o/");
    // The magic and the first two members fill 176 bytes, so the data of "short.o/" starts at 236.
    // Its 3 bytes end at 239, and the pad byte moves the next header to 240.
    EXPECT_EQ(members[2].next_offset(), first_long);  // past the pad byte
}

// Microsoft's layout: two "/" members, then "//" with names ended by NUL;
// the ARM64EC index, the hybrid map and GNU's /SYM64/ are named too.
TEST(Archive, MicrosoftMembersAndTheIndexMembersNames) {
    ArchiveFixture a;
    // The empty size is replaced by the fixture with the data's length, 4; the other empty fields
    // really are written as spaces.
    a.member(MemberFields{"/", "", "", "", "", ""}, std::string(4, '\0'));  // blank fields, as lib.exe leaves them
    a.member("/", std::string(8, '\0'));
    a.member("/<ECSYMBOLS>/", std::string(4, '\0'));
    a.member("/<HYBRIDMAP>/", "");
    // The length is given because a string made from the literal alone would stop at the first
    // NUL. The first name and its NUL take 20 bytes, the second 11, so "/20" is the start of
    // "second.obj".
    a.member("//", std::string("first_long_name.obj\0second.obj\0", 31));
    // The two names are used in the opposite order to their places in the table: the offset picks
    // the name, not the order of the members.
    a.member("/20", "x");
    a.member("/0", "y");
    a.member("/SYM64/", std::string(8, '\0'));
    a.member("/", "");  // a third "/" is no index anyone reads
    const ImageBuffer file = a.buffer();
    const std::vector<ArchiveMember> members = walk(file);
    ASSERT_EQ(members.size(), 9u);
    const std::pair<MemberKind, const char*> expected[] = {
        {MemberKind::FirstLinker, "/"},
        {MemberKind::SecondLinker, "/"},
        {MemberKind::EcSymbols, "/<ECSYMBOLS>/"},
        {MemberKind::HybridMap, "/<HYBRIDMAP>/"},
        {MemberKind::LongNames, "//"},
        {MemberKind::File, "second.obj"},
        {MemberKind::File, "first_long_name.obj"},
        {MemberKind::Sym64, "/SYM64/"},
        {MemberKind::ExtraLinker, "/"},
    };
    for (std::size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(members[i].kind, expected[i].first);
        EXPECT_EQ(members[i].name, expected[i].second);
        EXPECT_EQ(members[i].problem, MemberProblem::None);
    }
    // A blank field has no value and is still not malformed, so a reader must test for the value
    // before using it.
    EXPECT_FALSE(members[0].UserID.value);
    EXPECT_FALSE(members[0].UserID.malformed);
    EXPECT_FALSE(members[0].Mode.value);

    // The walk above names the kind of each member wherever it stands, while this lookup takes the
    // index members that come before the first ordinary one. That is why "/SYM64/" has its kind in
    // the list but is absent here.
    const ArchiveIndexMembers index = locate_archive_index(file);
    ASSERT_TRUE(index.first_linker && index.second_linker && index.ec_symbols && index.hybrid_map && index.long_names);
    EXPECT_EQ(index.first_linker->header_offset, members[0].header_offset);
    EXPECT_EQ(index.second_linker->header_offset, members[1].header_offset);
    EXPECT_EQ(index.long_names->header_offset, members[4].header_offset);
    EXPECT_FALSE(index.sym64);  // it comes after the first ordinary member
}

// The magic alone is a whole archive with no members, and its walk ends cleanly. Bytes that do not
// start with the magic also yield no members, so an empty result alone does not tell the two
// apart.
TEST(Archive, AnEmptyArchiveAndBytesThatAreNone) {
    ArchiveFixture empty;
    bool clean = false;
    EXPECT_TRUE(walk(empty.buffer(), &clean).empty());
    EXPECT_TRUE(clean);
    const ArchiveIndexMembers index = locate_archive_index(empty.buffer());
    EXPECT_FALSE(index.first_linker || index.second_linker || index.long_names);

    // Eight bytes, as long as the magic but wrong in the last one; the next check has fewer bytes
    // than the magic needs.
    const std::string not_archive = "!<arch>x";
    EXPECT_TRUE(walk(ImageBuffer::copy_of(not_archive.data(), not_archive.size())).empty());
    EXPECT_TRUE(walk(ImageBuffer::copy_of("!<a", 3)).empty());
}

// Each header that cannot be trusted ends the walk at its member, which is
// yielded with its problem; the members before it are whole.
TEST(Archive, AMalformedHeaderEndsTheWalkAtItsMember) {
    // `build` appends the bad member to an archive that already holds one good member of odd size.
    // `size` is what the Size field should parse to, which can be a number even when the member
    // has a problem.
    struct Case {
        const char* what;
        MemberProblem problem;
        std::optional<std::uint64_t> size;  // Size as parsed
        void (*build)(ArchiveFixture&);
    };
    const Case cases[] = {
        {"a letter in Size", MemberProblem::BadSize, std::nullopt,
         [](ArchiveFixture& a) {
             a.member(MemberFields{"b.o/", "1x"}, "ab");
         }},
        {"a blank Size", MemberProblem::BadSize, std::nullopt,
         [](ArchiveFixture& a) {
             // Ten spaces rather than an empty string, since the fixture would replace an empty
             // size with the length of the data.
             a.member(MemberFields{"b.o/", "          "}, "ab");
         }},
        {"a negative Size", MemberProblem::BadSize, std::nullopt,
         [](ArchiveFixture& a) {
             a.member(MemberFields{"b.o/", "-2"}, "ab");
         }},
        {"no \"`\\n\" at the header's end", MemberProblem::NoEndOfHeader, 2,
         [](ArchiveFixture& a) {
             // The two end bytes are swapped and the size is left to the fixture, so Size still
             // parses as 2 although the header is refused.
             a.member(MemberFields{"b.o/", "", "0", "0", "0", "644", "\n`"}, "ab");
         }},
        {"Size past the end of the file", MemberProblem::SizePastEnd, 100000,
         [](ArchiveFixture& a) {
             a.member(MemberFields{"b.o/", "100000"}, "ab");
         }},
        {"the file ending inside the header", MemberProblem::HeaderCut, std::nullopt,
         [](ArchiveFixture& a) { a.bytes.insert(a.bytes.end(), 59, ' '); }},
        // A writer that leaves out the pad byte after an odd size: the next
        // header is looked for one byte early, where "`\n" is not.
        {"an odd member not padded", MemberProblem::NoEndOfHeader, std::nullopt,
         [](ArchiveFixture& a) {
             // The good member ends at 71 and its pad byte at 72. With the pad gone, this header
             // is written at 71 while the walk looks for it at 72.
             a.bytes.resize(a.bytes.size() - 1);  // the first member's pad byte
             a.member("b.o/", "ab");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveFixture a;
        a.member("a.o/", "odd");
        // Taken before `build` runs, so it is the even offset just past the good member and its
        // pad byte.
        const std::size_t bad = a.bytes.size();
        c.build(a);
        // A further member shows that the walk stops at the bad one. It is left out for the cut
        // header, whose 59 bytes are one short of a header: more bytes after them would complete
        // it.
        if (c.problem != MemberProblem::HeaderCut) a.member("c.o/", "never reached");
        const ImageBuffer file = a.buffer();
        // Starts as true so that the check for false proves the walk reported its end.
        bool clean = true;
        const std::vector<ArchiveMember> members = walk(file, &clean);
        EXPECT_FALSE(clean);
        // Two members, not three: the good one and the bad one, which is still handed out so that
        // a caller can show where the archive breaks.
        ASSERT_EQ(members.size(), 2u);
        EXPECT_EQ(members[0].problem, MemberProblem::None);
        EXPECT_EQ(members[0].name, "a.o");
        const ArchiveMember& m = members[1];
        EXPECT_EQ(m.problem, c.problem);
        EXPECT_NE(member_problem_text(m.problem)[0], '\0');
        // The header is looked for where the member before it ends.
        EXPECT_EQ(m.header_offset, bad);
        // In these two cases no header of "b.o/" lies whole at the offset the walk reads, so its
        // fields cannot be compared.
        if (c.problem == MemberProblem::HeaderCut || std::string(c.what) == "an odd member not padded") continue;
        EXPECT_EQ(m.name, "b.o");  // the header's other fields are still decoded
        EXPECT_EQ(m.Size.value, c.size);
        // A blank Size is a problem for the member, since without it the next header cannot be
        // found, yet as a number it is merely absent. So the member has BadSize while the field is
        // not malformed.
        EXPECT_EQ(m.Size.malformed, c.problem == MemberProblem::BadSize && std::string(c.what) != "a blank Size");
        // With no Size there are no bytes to offer. For the claim of 100000, the data starts at
        // 132 in a file of 208 bytes, so 76 are in the file: "ab" and the whole member after it.
        const std::uint64_t expected_in_file = c.size ? std::min(*c.size, file.size() - m.data_offset) : 0;
        EXPECT_EQ(m.size_in_file, expected_in_file);
    }
    // Size past the end, in the last member: cut to the file.
    ArchiveFixture a;
    // Four bytes of data, an even number, so no pad byte follows that would be counted as data.
    a.member(MemberFields{"a.o/", "1000"}, "abcd");
    const ImageBuffer cut = a.buffer();  // the members' names point into it
    const std::vector<ArchiveMember> members = walk(cut);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].problem, MemberProblem::SizePastEnd);
    EXPECT_EQ(members[0].size_in_file, 4u);
}

// A long name that cannot be read leaves the member's name unknown or cut,
// but not the walk.
TEST(Archive, LongNamesThatCannotBeReadLeaveTheWalkGoing) {
    // An empty `long_names` leaves the "//" member out altogether, which is different from one
    // that is present but lacks the name.
    struct Case {
        const char* what;
        std::string long_names;  // "//" member's data; none when empty
        const char* member_name;
        NameProblem problem;
        const char* name;
    };
    // "a.o/\n" is 5 bytes long, so "/5" is the first offset outside it, even though the file has a
    // pad byte there. Add a second name and the same "/5" is that name's start. An empty name can
    // be valid, so `name_problem` has to be read, not the length of the name.
    const Case cases[] = {
        {"an offset past the member", "a.o/\n", "/5", NameProblem::LongNameOutside, ""},
        {"an offset far past the member", "a.o/\n", "/99999999999999", NameProblem::LongNameOutside, ""},
        {"no long names member before it", "", "/0", NameProblem::NoLongNames, ""},
        {"an offset that is no number", "a.o/\n", "/1a", NameProblem::BadLongNameOffset, "/1a"},
        {"an unknown name of the format", "a.o/\n", "/<OTHER>/", NameProblem::BadLongNameOffset, "/<OTHER>/"},
        {"a name without its end", "a.o/\nunended", "/5", NameProblem::LongNameUnended, "unended"},
        {"an empty GNU name", "/\n", "/0", NameProblem::None, ""},
        {"an empty Microsoft name", std::string(1, '\0'), "/0", NameProblem::None, ""},
        {"a name with its end at the member's last byte", "a.o/\nb.o/\n", "/5", NameProblem::None, "b.o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveFixture a;
        if (!c.long_names.empty()) a.member("//", c.long_names);
        a.member(c.member_name, "x");
        a.member("after.o/", "y");
        const ImageBuffer file = a.buffer();  // the members' names point into it
        const std::vector<ArchiveMember> members = walk(file);
        ASSERT_EQ(members.size(), c.long_names.empty() ? 2u : 3u);
        // The member under test is next to last whether or not there is a "//" member before it.
        const ArchiveMember& m = members[members.size() - 2];
        EXPECT_EQ(m.kind, MemberKind::File);
        EXPECT_EQ(m.name_problem, c.problem);
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.problem, MemberProblem::None);
        // The member after the unreadable name is still reached with its own name, because only
        // the name failed and the size was good.
        EXPECT_EQ(members.back().name, "after.o");
    }
}

// The first linker member: (name, member header offset) in member order.
TEST(ArchiveIndex, TheFirstLinkerMemberGivesEachSymbolsMemberOffset) {
    ArchiveFixture a;
    // The offsets are handed back as stored and need not lead to a real member here. The four
    // bytes of 0x01020304 all differ, so reading them in the wrong order would give 0x04030201 and
    // fail.
    const std::vector<IndexEntry> entries = {{"alpha", 200}, {"beta", 200}, {"_gamma", 0x01020304}};
    a.member("/", testpe::first_linker_data(entries));
    const ImageBuffer file = a.buffer();
    const ArchiveIndexMembers archive = locate_archive_index(file);
    ASSERT_TRUE(archive.first_linker);
    const SymbolIndex index = first_linker_index(file, *archive.first_linker);
    EXPECT_EQ(index.count, 3u);
    EXPECT_EQ(index.entries_in_member, 3u);
    std::uint64_t walked = 0;
    const std::vector<WalkedSymbol> expected = {
        {"alpha", std::nullopt, 200}, {"beta", std::nullopt, 200}, {"_gamma", std::nullopt, 0x01020304}};
    EXPECT_EQ(walk_index(file, index, &walked), expected);
    EXPECT_EQ(walked, 3u);
}

// GNU's /SYM64/: the same with 64-bit numbers.
TEST(ArchiveIndex, Sym64HoldsSixtyFourBitOffsets) {
    std::string data;
    testpe::put_be64(data, 2);
    // Needs more than 32 bits: cut to the low half it would read as 8.
    testpe::put_be64(data, 0x0000000100000008);
    testpe::put_be64(data, 300);
    testpe::put_names(data, {"far", "near"});
    ArchiveFixture a;
    a.member("/SYM64/", data);
    const ImageBuffer file = a.buffer();
    const ArchiveIndexMembers archive = locate_archive_index(file);
    ASSERT_TRUE(archive.sym64);
    const SymbolIndex index = sym64_index(file, *archive.sym64);
    const std::vector<WalkedSymbol> expected = {{"far", std::nullopt, 0x0000000100000008}, {"near", std::nullopt, 300}};
    EXPECT_EQ(walk_index(file, index), expected);
    // With no linker member in the archive, the lookup falls to the 64-bit index and says so in
    // `index_kind`.
    const std::optional<DefiningMember> found = defining_member(file, archive, "near");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->index_kind, MemberKind::Sym64);
    EXPECT_EQ(found->symbol.member_offset, 300u);
}

// Every count is a claim: the walk ends where the member does, and tells
// what it walked against the count.
TEST(ArchiveIndex, CountsPastTheMemberEndTheWalkThere) {
    // `count` is what the member claims and `entries_in_member` is how many table entries really
    // fit in it. They are kept apart so that a false claim can be reported and still not followed.
    struct Case {
        const char* what;
        std::string data;
        std::optional<std::uint64_t> count;
        std::uint64_t entries_in_member;
        std::vector<std::string> names;  // walked
        bool last_unended;
    };
    // The names start after the claimed table of 5 offsets, which is past the member's end, so no
    // name can be placed and none is walked.
    std::string count_past;  // 5 offsets claimed, 2 held: the names' place is unknown
    testpe::put_be32(count_past, 5);
    testpe::put_be32(count_past, 8);
    testpe::put_be32(count_past, 8);
    std::string names_short = testpe::first_linker_data({{"a", 8}, {"b", 8}, {"c", 8}});
    names_short.resize(names_short.size() - 2);  // "c\0" gone
    // This leaves 17 bytes, so a pad byte follows in the file. The name must end at the member's
    // size and come out as "bcd", without the pad.
    std::string unended = testpe::first_linker_data({{"a", 8}, {"bcd", 8}});
    unended.pop_back();  // the last name's NUL gone
    const Case cases[] = {
        {"no count at all", "ab", std::nullopt, 0, {}, false},
        {"offsets past the member", count_past, 5, 2, {}, false},
        {"fewer names than the count", names_short, 3, 3, {"a", "b"}, false},
        {"the last name without its NUL", unended, 2, 2, {"a", "bcd"}, true},
        {"a count of 0", std::string(4, '\0'), 0, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveFixture a;
        a.member(MemberFields{"/", ""}, c.data, true);
        const ImageBuffer file = a.buffer();
        const std::vector<ArchiveMember> members = walk(file);
        ASSERT_EQ(members.size(), 1u);
        const SymbolIndex index = first_linker_index(file, members[0]);
        EXPECT_EQ(index.count, c.count);
        EXPECT_EQ(index.entries_in_member, c.entries_in_member);
        SymbolIndexCursor cursor(file, index);
        std::vector<std::string> names;
        bool last_unended = false;
        while (const std::optional<IndexSymbol> symbol = cursor.next()) {
            names.emplace_back(symbol->name);
            // Overwritten for each symbol, so after the loop it tells about the last one.
            last_unended = symbol->unended;
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(last_unended, c.last_unended);
        EXPECT_EQ(cursor.walked(), c.names.size());
        // Complete means that there is a count and that as many symbols were walked. A count of 0
        // is complete with nothing walked, and a last name without its NUL still counts as a
        // symbol.
        EXPECT_EQ(holds_every_symbol(index, cursor), c.count && *c.count == c.names.size());
    }
}

// An archive in Microsoft's layout, its index members' offsets pointing at
// its own members: built twice, the first time to learn where they lie.
struct MicrosoftArchive {
    ArchiveFixture fixture;
    // The header offsets of the two ordinary members, as left by the second pass; the tests
    // compare the index's answers with them.
    std::size_t one = 0, two = 0;

    explicit MicrosoftArchive(bool with_second = true) {
        std::vector<std::uint32_t> offsets = {0, 0};
        // The offsets have a fixed width in the tables, so the zeros of the first pass take the
        // same room as the real values of the second. The members therefore land in the same
        // places both times, and the offsets learnt in pass one are right in pass two.
        for (int pass = 0; pass < 2; ++pass) {
            // Starts from a bare archive again; otherwise the second pass would append to the
            // members of the first.
            fixture = ArchiveFixture{};
            // Member order in the first; sorted, with 1-based member numbers, in the second.
            fixture.member(
                "/", testpe::first_linker_data({{"zeta", offsets[0]}, {"alpha", offsets[0]}, {"mid", offsets[1]}}));
            if (with_second) {
                fixture.member("/", testpe::second_linker_data(offsets, {{"alpha", 1}, {"mid", 2}, {"zeta", 1}}));
            }
            // Number 3 is one more than the two members there are, so "ec_lost" tests a symbol
            // whose member cannot be found.
            fixture.member("/<ECSYMBOLS>/", testpe::indexed_symbols_data({{"#ec_only", 2}, {"ec_lost", 3}}));
            // The name is 24 bytes, and the length of 25 keeps its NUL.
            fixture.member("//", std::string("one_long_member_name.obj\0", 25));
            one = fixture.member("/0", "one");
            two = fixture.member("two.obj/", "two!");
            offsets = {static_cast<std::uint32_t>(one), static_cast<std::uint32_t>(two)};
        }
    }
};

TEST(ArchiveIndex, TheSecondLinkerMemberAndTheEcSymbolsPointThroughTheMemberTable) {
    const MicrosoftArchive ms;
    const ImageBuffer file = ms.fixture.buffer();
    const ArchiveIndexMembers archive = locate_archive_index(file);
    ASSERT_TRUE(archive.second_linker && archive.ec_symbols);
    const SymbolIndex second = second_linker_index(file, *archive.second_linker);
    ASSERT_TRUE(second.members);
    EXPECT_EQ(second.members->NumberOfMembers, 2u);
    EXPECT_EQ(second.members->members_in_member, 2u);
    EXPECT_EQ(member_offset(file, *second.members, 1), ms.one);
    EXPECT_EQ(member_offset(file, *second.members, 2), ms.two);
    // Member numbers count from 1, so 0 is no member, and neither is 3 in a table of two. Both
    // give no value rather than a neighbouring entry.
    EXPECT_FALSE(member_offset(file, *second.members, 0));
    EXPECT_FALSE(member_offset(file, *second.members, 3));
    EXPECT_EQ(second.count, 3u);
    const std::vector<WalkedSymbol> sorted = {{"alpha", 1, ms.one}, {"mid", 2, ms.two}, {"zeta", 1, ms.one}};
    EXPECT_EQ(walk_index(file, second), sorted);

    // The ARM64EC index holds member numbers but no table of offsets, so it has to borrow the
    // second linker member's. `second` must therefore be decoded first.
    const SymbolIndex ec = ec_symbols_index(file, *archive.ec_symbols, &second);
    // Member 3 is past the table: its symbol points nowhere.
    const std::vector<WalkedSymbol> ec_symbols = {{"#ec_only", 2, ms.two}, {"ec_lost", 3, std::nullopt}};
    EXPECT_EQ(walk_index(file, ec), ec_symbols);
    // Without that table the symbols are still listed with their numbers, and only the offsets are
    // missing.
    const SymbolIndex ec_alone = ec_symbols_index(file, *archive.ec_symbols, nullptr);
    EXPECT_EQ(walk_index(file, ec_alone),
              (std::vector<WalkedSymbol>{{"#ec_only", 2, std::nullopt}, {"ec_lost", 3, std::nullopt}}));
}

TEST(ArchiveIndex, ASecondLinkerMemberWhoseTablesRunPastItsEnd) {
    // An empty `members_in_member` means that not even the number of members could be read, so
    // there is no member table at all.
    struct Case {
        const char* what;
        std::string data;
        std::optional<std::uint32_t> members_in_member;
        std::optional<std::uint64_t> count;
        std::uint64_t entries_in_member;
    };
    // The symbol count stands after the claimed table. With 1000 offsets claimed and one held, its
    // place is outside the member, so the count is unknown, not 0.
    std::string members_past;  // 1000 members claimed, 1 held
    testpe::put_le32(members_past, 1000);
    testpe::put_le32(members_past, 68);
    std::string no_symbol_count;  // the members' table whole, then the member ends
    testpe::put_le32(no_symbol_count, 1);
    testpe::put_le32(no_symbol_count, 68);
    // Here the symbol count can be read, but the names would start after 7 indices and the member
    // ends after 2, so the count is reported and no symbol is walked.
    std::string indices_past = no_symbol_count;  // 7 symbols claimed, 2 Indices held
    testpe::put_le32(indices_past, 7);
    testpe::put_le16(indices_past, 1);
    testpe::put_le16(indices_past, 1);
    const Case cases[] = {
        {"no NumberOfMembers", "ab", std::nullopt, std::nullopt, 0},
        {"members past the member", members_past, 1, std::nullopt, 0},
        {"no NumberOfSymbols", no_symbol_count, 1, std::nullopt, 0},
        {"Indices past the member", indices_past, 1, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveFixture a;
        // An empty first "/" member, needed because it is the order that makes the next "/" the
        // second linker member.
        a.member("/", "");
        a.member("/", c.data);
        const ImageBuffer file = a.buffer();
        const ArchiveIndexMembers archive = locate_archive_index(file);
        ASSERT_TRUE(archive.second_linker);
        const SymbolIndex index = second_linker_index(file, *archive.second_linker);
        EXPECT_EQ(index.members.has_value(), c.members_in_member.has_value());
        // Checked again because a failed EXPECT does not stop the test, and reading an absent
        // value must be avoided.
        if (index.members && c.members_in_member) {
            EXPECT_EQ(index.members->members_in_member, *c.members_in_member);
        }
        EXPECT_EQ(index.count, c.count);
        EXPECT_EQ(index.entries_in_member, c.entries_in_member);
        // Starts at 1 so that the 0 below has to come from the cursor.
        std::uint64_t walked = 1;
        EXPECT_TRUE(walk_index(file, index, &walked).empty());
        EXPECT_EQ(walked, 0u);
    }
}

TEST(ArchiveIndex, ASymbolsMemberIsFoundThroughTheIndex) {
    // An empty `index_kind` means that the lookup should find nothing. `in_two` picks which of the
    // two ordinary members the symbol belongs to.
    struct Case {
        const char* symbol;
        bool with_second;
        std::optional<MemberKind> index_kind;
        bool in_two;
    };
    // Both linker members hold "alpha", "mid" and "zeta", so the first three rows show that the
    // second is preferred when present. "#ec_only" is in the ARM64EC index alone; its number 2
    // goes through the second member's table to the header of "two.obj/".
    const Case cases[] = {
        {"alpha", true, MemberKind::SecondLinker, false},
        {"mid", true, MemberKind::SecondLinker, true},
        {"zeta", true, MemberKind::SecondLinker, false},
        {"#ec_only", true, MemberKind::EcSymbols, true},
        {"absent", true, std::nullopt, false},
        {"alph", true, std::nullopt, false},  // a prefix is not the name
        {"mid", false, MemberKind::FirstLinker, true},
        {"zeta", false, MemberKind::FirstLinker, false},
    };
    const MicrosoftArchive with_second(true);
    const MicrosoftArchive first_only(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + (c.with_second ? " with a second member" : " with the first only"));
        const MicrosoftArchive& ms = c.with_second ? with_second : first_only;
        const ImageBuffer file = ms.fixture.buffer();
        const std::optional<DefiningMember> found = defining_member(file, locate_archive_index(file), c.symbol);
        // Checks presence first, so that rows expecting nothing can leave before `found` is read.
        ASSERT_EQ(found.has_value(), c.index_kind.has_value());
        if (!found) continue;
        EXPECT_EQ(found->index_kind, *c.index_kind);
        EXPECT_EQ(found->symbol.name, c.symbol);
        EXPECT_EQ(found->symbol.member_offset, c.in_two ? ms.two : ms.one);
    }
    // An archive without any index finds nothing.
    ArchiveFixture plain;
    // With one ordinary member and no index, the lookup has no table to search; it does not look
    // into members for symbols.
    plain.member("a.o/", "x");
    const ImageBuffer file = plain.buffer();
    EXPECT_FALSE(defining_member(file, locate_archive_index(file), "x"));
}

// Counts that claim 2^32 (and 2^64) entries read no more than their member
// holds, and a symbol looked up reads each name at most once.
TEST(ArchiveWork, ClaimedCountsReadAtMostWhatTheMemberHolds) {
    // The filler after each false count. It is far smaller than the claim, so reading by the claim
    // instead of by the member would show at once.
    constexpr std::size_t held = 1000;
    std::string first;
    testpe::put_be32(first, 0xffffffff);
    std::string sym64;
    // The largest 64-bit number: multiplied by the 8 bytes of an entry it wraps round, so the
    // bound has to come from the bytes held and not from that product.
    testpe::put_be64(sym64, 0xffffffffffffffff);
    std::string second;
    testpe::put_le32(second, 0xffffffff);
    std::string second_symbols;
    // An empty member table, so that the next number is the symbol count and the false claim is
    // met there.
    testpe::put_le32(second_symbols, 0);
    testpe::put_le32(second_symbols, 0xffffffff);
    std::string ec;
    testpe::put_le32(ec, 0xffffffff);
    struct Case {
        const char* what;
        const char* name;
        std::string data;
        // A plain function pointer, so that the decoders fit one table. The ARM64EC decoder takes
        // a third argument, which a lambda without captures fills with null.
        SymbolIndex (*index)(const ImageBuffer&, const ArchiveMember&);
    };
    const Case cases[] = {
        {"first linker count", "/", first, first_linker_index},
        {"/SYM64/ count", "/SYM64/", sym64, sym64_index},
        {"second linker NumberOfMembers", "/", second, second_linker_index},
        {"second linker NumberOfSymbols", "/", second_symbols, second_linker_index},
        {"ARM64EC NumberOfSymbols", "/<ECSYMBOLS>/", ec,
         [](const ImageBuffer& f, const ArchiveMember& m) { return ec_symbols_index(f, m, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveFixture a;
        a.member(c.name, c.data + std::string(held, 'x'));
        const ImageBuffer file = a.buffer();
        ArchiveMemberCursor cursor(file);
        const std::optional<ArchiveMember> member = cursor.next();
        ASSERT_TRUE(member);
        // The member goes straight to the decoder under test, so a lone "/" can be read as a
        // second linker member although the walk would name it the first.
        const SymbolIndex index = c.index(file, *member);
        std::uint64_t walked = 1;
        walk_index(file, index, &walked);
        EXPECT_EQ(walked, 0u);
        // A fresh cursor has walked nothing, which equals what the walk above managed, and that is
        // not the claimed count.
        EXPECT_FALSE(holds_every_symbol(index, SymbolIndexCursor(file, index)));
        // The meter also includes the magic and the header, so the whole file is the ceiling for
        // finding the member, decoding its index and walking it.
        EXPECT_LE(file.meter().read(), file.size());
    }

    // Each name of an index is read once by a lookup, and never past the member.
    std::vector<IndexEntry> entries;
    for (std::size_t i = 0; i < held; ++i) entries.push_back({"symbol_" + std::to_string(i), 8});
    ArchiveFixture a;
    a.member("/", testpe::first_linker_data(entries));
    a.member("a.o/", "x");
    const ImageBuffer file = a.buffer();
    const ArchiveIndexMembers archive = locate_archive_index(file);
    // Finding the index members has already read from the file, so the cost of the lookup alone is
    // the difference from here.
    const std::uint64_t before = file.meter().read();
    EXPECT_FALSE(defining_member(file, archive, "absent"));
    // A missing name is the worst case, since the search must go through the whole index. The
    // member holds 4 bytes of count, 4000 of offsets and 10890 of names, and the lookup reads
    // exactly those 14894.
    EXPECT_EQ(file.meter().read() - before, archive.first_linker->size_in_file);
}

// Many members whose "/N" point into one long names member without a single
// end: each name is read no further than longest_member_name, so the work
// grows with the members, not with members times the member's length.
TEST(ArchiveWork, LongNamesWithoutAnEndAreReadNoFurtherThanTheLongestName) {
    constexpr std::size_t members = 200;
    constexpr std::size_t names_size = 100000;
    ArchiveFixture a;
    a.member("//", std::string(names_size, 'n'));
    // "/0" to "/199" start one byte apart in the same run of letters. Read to the member's end,
    // they would cost nearly 20 million bytes together.
    for (std::size_t i = 0; i < members; ++i) a.member(std::string(1, '/').append(std::to_string(i)), "");
    const ImageBuffer file = a.buffer();
    const std::vector<ArchiveMember> walked = walk(file);
    ASSERT_EQ(walked.size(), members + 1);
    // Starts at 1 to pass over the "//" member itself.
    for (std::size_t i = 1; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].name_problem, NameProblem::LongNameUnended);
        EXPECT_EQ(walked[i].name.size(), longest_member_name);
    }
    // The sum is the 8 bytes of magic, 201 headers and one bounded read for each of the 200 names.
    // The data of "//" is not read on its own account, and an exact match would reveal a second
    // read of a name.
    EXPECT_EQ(file.meter().read(), 8 + (members + 1) * header_size + members * longest_member_name);

    // An honest name costs its run from its offset: its bytes, its end,
    // and what follows in the same run, never past the member.
    ArchiveFixture honest;
    // "first.o/\n" takes 9 bytes, so "/9" is the second name. The hundred line ends after them
    // leave room for a full run from either offset.
    const std::string names = "first.o/\nsecond.o/\n" + std::string(100, '\n');
    honest.member("//", names);
    honest.member("/0", "");
    honest.member("/9", "");
    const ImageBuffer honest_file = honest.buffer();
    walk(honest_file);
    // Each name costs one whole run although its end comes within the first ten bytes.
    EXPECT_EQ(honest_file.meter().read(), 8 + 3 * header_size + 2 * long_name_scan_run);
    ArchiveFixture short_member;
    short_member.member("//", "first.o/\nsecond.o/\n");
    short_member.member("/0", "");
    short_member.member("/9", "");
    const ImageBuffer short_file = short_member.buffer();
    walk(short_file);
    // The 19 bytes of this member are less than a run, so each read stops at the member's end: 19
    // bytes from offset 0 and 10 from offset 9. The pad byte after them is not read.
    EXPECT_EQ(short_file.meter().read(), 8 + 3 * header_size + 19 + 10);
}

}  // namespace
}  // namespace quillon
