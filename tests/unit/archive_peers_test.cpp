// The archive decoder against llvm-ar and llvm-nm, on archives the
// toolchains here make at test time (llvm-ar, llvm-lib, llvm-dlltool's short
// import library, mingw-w64 dlltool's long import library), on mingw-w64's
// installed libkernel32.a, and on an archive in Microsoft's layout (two
// linker members, NUL-ended long names) written here around objects clang
// makes. Every member's name, data offset and size against `llvm-ar tvO`;
// every symbol of the index, with the name of its member, against
// `llvm-nm --print-armap`, which reads the second linker member where there
// is one, as the decoder does.
//
// Where peers disagree: GNU ar (x86_64-w64-mingw32-ar tv) shows the blank
// UserID and GroupID that Microsoft's layout leaves as 644/644, its scan
// running on into Mode; llvm-ar shows 0/0; both fields hold no number, and
// the decoder says so (no value, not malformed). GNU nm -s lists the first
// linker member (member order) where llvm-nm lists the second (sorted): both
// are right about the index they read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "pe/archive.h"
#include "pe/archive_index.h"
#include "support/run_process.h"
#include "unit/archive_fixture.h"

namespace quillon {
namespace {

using testpe::run_program;
using testpe::RunResult;
using testpe::RunSpec;

struct Member {
    std::string name;
    std::uint64_t data_offset = 0;
    std::uint64_t size = 0;
    bool operator==(const Member&) const = default;
};
using Armap = std::vector<std::pair<std::string, std::string>>;  // symbol, member name

bool on_path(const std::string& program) {
    return run_program("sh", RunSpec{{"-c", "command -v " + program}, std::nullopt, {}, std::nullopt}).status == 0;
}

RunResult run(const std::string& program, std::vector<std::string> args) {
    return run_program(program, RunSpec{std::move(args), std::nullopt, {}, std::nullopt});
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `llvm-ar tvO`: "rw-r--r-- 0/0    420 Jan  1 00:00 1970 a.o 0xfa".
std::vector<Member> peer_members(const std::string& path) {
    const RunResult listed = run("llvm-ar", {"tvO", path});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<Member> members;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string w; words >> w;) word.push_back(w);
        if (word.size() < 4) continue;
        members.push_back({word[word.size() - 2], std::stoull(word.back(), nullptr, 16), std::stoull(word[2])});
    }
    return members;
}

// `llvm-nm --print-armap`: "symbol in member" lines after "Archive map".
Armap peer_armap(const std::string& path) {
    const RunResult listed = run("llvm-nm", {"--print-armap", path});
    Armap map;
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line);
    if (line != "Archive map") return map;
    while (std::getline(lines, line) && !line.empty()) {
        const std::size_t in = line.rfind(" in ");
        map.emplace_back(line.substr(0, in), line.substr(in + 4));
    }
    return map;
}

std::vector<Member> decoded_members(const ImageBuffer& file, std::map<std::uint64_t, std::string>* by_header) {
    std::vector<Member> members;
    ArchiveMemberCursor cursor(file);
    while (const std::optional<ArchiveMember> member = cursor.next()) {
        EXPECT_EQ(member->problem, MemberProblem::None) << member->header_offset;
        EXPECT_EQ(member->name_problem, NameProblem::None) << member->header_offset;
        (*by_header)[member->header_offset] = std::string(member->name);
        if (member->kind == MemberKind::File) {
            members.push_back({std::string(member->name), member->data_offset, *member->Size.value});
        }
    }
    EXPECT_TRUE(cursor.ended_cleanly());
    return members;
}

Armap decoded_armap(const ImageBuffer& file, const std::map<std::uint64_t, std::string>& by_header) {
    const ArchiveIndexMembers archive = locate_archive_index(file);
    SymbolIndex index;
    if (archive.second_linker) {
        index = second_linker_index(file, *archive.second_linker);
    } else if (archive.first_linker) {
        index = first_linker_index(file, *archive.first_linker);
    } else {
        return {};
    }
    Armap map;
    SymbolIndexCursor cursor(file, index);
    while (const std::optional<IndexSymbol> symbol = cursor.next()) {
        const auto member = symbol->member_offset ? by_header.find(*symbol->member_offset) : by_header.end();
        map.emplace_back(std::string(symbol->name), member == by_header.end() ? "?" : member->second);
    }
    EXPECT_TRUE(holds_every_symbol(index, cursor));
    // Every symbol's member is found again by name through the index.
    for (const auto& [symbol, member] : map) {
        const std::optional<DefiningMember> found = defining_member(file, archive, symbol);
        if (!found || !found->symbol.member_offset) {
            ADD_FAILURE() << symbol << " is not found through the index";
            continue;
        }
        EXPECT_EQ(by_header.at(*found->symbol.member_offset), member) << symbol;
    }
    return map;
}

// Microsoft's layout around two objects: first and second linker members,
// then "//" with NUL-ended names. The index is this test's own, in member
// order in the first member and sorted in the second.
std::string microsoft_layout(const std::string& short_object, const std::string& long_object) {
    const std::vector<std::pair<std::string, int>> symbols = {
        {"zeta_fn", 0}, {"shared_data", 0}, {"alpha_fn", 1}, {"mid_data", 1}};
    std::vector<std::uint32_t> offsets = {0, 0};
    testpe::ArchiveFixture a;
    for (int pass = 0; pass < 2; ++pass) {  // the first to learn where the members lie
        a = testpe::ArchiveFixture{};
        std::vector<testpe::IndexEntry> first, sorted;
        for (const auto& [name, member] : symbols) first.push_back({name, offsets[member]});
        for (const auto& [name, member] : symbols) sorted.push_back({name, static_cast<std::uint32_t>(member + 1)});
        std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
        a.member(testpe::MemberFields{"/", "", "0", "", "", "0"}, testpe::first_linker_data(first));
        a.member(testpe::MemberFields{"/", "", "0", "", "", "0"}, testpe::second_linker_data(offsets, sorted));
        a.member(testpe::MemberFields{"//", "", "", "", "", ""}, std::string("a_long_object_name.obj\0", 23));
        const std::size_t one = a.member(testpe::MemberFields{"short.obj/", "", "0", "", "", "644"}, short_object);
        const std::size_t two = a.member(testpe::MemberFields{"/0", "", "0", "", "", "644"}, long_object);
        offsets = {static_cast<std::uint32_t>(one), static_cast<std::uint32_t>(two)};
    }
    return std::string(a.bytes.begin(), a.bytes.end());
}

TEST(ArchivePeers, MembersAndTheSymbolIndexAgreeWithLlvm) {
    for (const char* tool : {"llvm-ar", "llvm-nm", "llvm-lib", "llvm-dlltool", "clang"}) {
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const std::string dir = testpe::scratch_directory();
    write_text(dir + "/short.c", "int zeta_fn(void) { return 1; }\nint shared_data = 3;\n");
    write_text(dir + "/a_long_object_name.c", "int alpha_fn(void) { return 2; }\nint mid_data = 4;\n");
    const std::string short_object = dir + "/short.obj";
    const std::string long_object = dir + "/a_long_object_name.obj";
    for (const auto& [source, object] :
         {std::pair{dir + "/short.c", short_object}, std::pair{dir + "/a_long_object_name.c", long_object}}) {
        const RunResult built = run("clang", {"--target=x86_64-pc-windows-msvc", "-c", source, "-o", object});
        ASSERT_EQ(built.status, 0) << built.err;
    }
    write_text(dir + "/x.def",
               "LIBRARY foo.dll\nEXPORTS\n  alpha\n  beta @5\n  gamma_long_symbol_name_for_the_index\n  delta DATA\n");

    std::vector<std::pair<std::string, std::string>> archives;  // what, path
    const auto make = [&](const std::string& what, const std::string& path, const std::string& program,
                          std::vector<std::string> args) {
        const RunResult made = run(program, std::move(args));
        ASSERT_EQ(made.status, 0) << what << ": " << made.err;
        archives.emplace_back(what, path);
    };
    make("llvm-ar", dir + "/gnu.a", "llvm-ar", {"rc", dir + "/gnu.a", short_object, long_object});
    make("llvm-lib", dir + "/lib.lib", "llvm-lib", {"/out:" + dir + "/lib.lib", short_object, long_object});
    make("llvm-dlltool short import library", dir + "/short-import.lib", "llvm-dlltool",
         {"-m", "i386:x86-64", "-d", dir + "/x.def", "-l", dir + "/short-import.lib"});
    if (on_path("x86_64-w64-mingw32-dlltool")) {
        make("mingw-w64 dlltool long import library", dir + "/long-import.a", "x86_64-w64-mingw32-dlltool",
             {"-d", dir + "/x.def", "-l", dir + "/long-import.a"});
    }
    const std::string kernel32 = "/usr/x86_64-w64-mingw32/lib/libkernel32.a";
    if (std::ifstream(kernel32).good()) archives.emplace_back("mingw-w64 libkernel32.a", kernel32);
    write_text(dir + "/microsoft.lib", microsoft_layout(read_bytes(short_object), read_bytes(long_object)));
    archives.emplace_back("Microsoft's layout", dir + "/microsoft.lib");

    for (const auto& [what, path] : archives) {
        SCOPED_TRACE(what);
        const ImageBuffer file = load_image(path.c_str());
        std::map<std::uint64_t, std::string> by_header;
        const std::vector<Member> members = decoded_members(file, &by_header);
        EXPECT_FALSE(members.empty());
        EXPECT_EQ(members, peer_members(path));
        const Armap armap = decoded_armap(file, by_header);
        EXPECT_FALSE(armap.empty());
        EXPECT_EQ(armap, peer_armap(path));
    }
}

}  // namespace
}  // namespace quillon
