// --demangle: which names demangle and to what, the rooms that bound the
// work and the output, and the sinks' symbol writers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "report/demangle.h"
#include "report/json_sink.h"
#include "report/text_sink.h"
#include "support/memory_stream.h"

namespace quillon {
namespace {

using testpe::MemoryStream;

// The expected texts are what llvm-cxxfilt 14 and c++filt 2.40 print for the
// Itanium names (`-_` for the i686 form, with its one more underscore) and
// llvm-undname 14 for the Microsoft ones; where the two Itanium peers
// differ, the C++ library's demangler agrees with c++filt (marked).
TEST(Demangle, ItaniumAndMicrosoftNamesAsThePeersDemangleThem) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"_ZN4File4OpenEPKc", "File::Open(char const*)"},
        {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<int, std::allocator<int> >::push_back(int const&)"},
        {"_ZN9__gnu_cxx13new_allocatorIcED2Ev", "__gnu_cxx::new_allocator<char>::~new_allocator()"},
        {"_ZTV4File", "vtable for File"},
        {"_ZTI4File", "typeinfo for File"},
        {"_ZZ4mainE5count", "main::count"},
        {"_ZN12_GLOBAL__N_16hiddenEi", "(anonymous namespace)::hidden(int)"},
        {"_ZNK7storage4File4ReadEPvy", "storage::File::Read(void*, unsigned long long) const"},
        {"_Z1fIJidEEvDpT_", "void f<int, double>(int, double)"},
        {"_ZdlPv", "operator delete(void*)"},
        {"_Z3foo", "foo"},
        {"_Z3foov.cold", "foo() [clone .cold]"},  // c++filt; llvm-cxxfilt: "foo() (.cold)"
        // The i686 form.
        {"__ZN4File4OpenEPKc", "File::Open(char const*)"},
        {"__Z3foov", "foo()"},
        {"?Open@File@@QEAA_NPEBD@Z", "public: bool __cdecl File::Open(char const *)"},
        {"?Open@File@@QAE_NPBD@Z", "public: bool __thiscall File::Open(char const *)"},
        {"??0File@storage@@QEAA@XZ", "public: __cdecl storage::File::File(void)"},
        {"??$largest@H@storage@@YAHPEBHH@Z", "int __cdecl storage::largest<int>(int const *, int)"},
        {"?count@File@storage@@2HA", "public: static int storage::File::count"},
        {"??_7File@@6B@", "const File::`vftable'"},
        {"??_C@_05ABCD@hello?$AA@", "\"hello\""},
        {"?f@@YAXP6AXHH@Z@Z", "void __cdecl f(void (__cdecl *)(int, int))"},
        // llvm-undname too passes over the '@' its parser leaves.
        {"??_8fstream@@7Bistream@@@", "const fstream::`vbtable'{for `istream'}"},
        // Names that do not demangle, and are left as they are by the peers.
        {"_Z", std::nullopt},
        {"_Z1", std::nullopt},
        {"_ZN4File", std::nullopt},
        {"_Zinvalid", std::nullopt},
        {"___ZN4File4OpenEPKc", std::nullopt},
        {"?x", std::nullopt},
        {"?", std::nullopt},
        {"??", std::nullopt},
        // No C++ name: a bare type would demangle ("i" as int), a C name is itself.
        {"i", std::nullopt},
        {"plain_c_function", std::nullopt},
        {"_foo@8", std::nullopt},
        {"", std::nullopt},
        // The prefixes this tool does not take off (llvm-cxxfilt names the
        // first "import thunk for File::Open(char const*)").
        {"__imp__ZN4File4OpenEPKc", std::nullopt},
        {"__imp_?Open@File@@QEAA_NPEBD@Z", std::nullopt},
        // A NUL would end the name early for the demanglers.
        {std::string_view("_Z3foov\0x", 9), std::nullopt},
    };
    for (const auto& [mangled, expected] : cases) {
        SCOPED_TRACE(mangled);
        const std::optional<std::string> demangled = demangle(mangled);
        ASSERT_EQ(demangled.has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(*demangled, *expected);
        }
    }
}

TEST(Demangle, ANameLongerThanTheInputRoomIsNotDemangled) {
    // A variable of one long name (the C++ library's demangler refuses
    // identifiers over about a thousand bytes, LLVM's does not).
    const auto long_name = [](std::size_t size) {
        std::string name(size - 5, 'a');
        name.front() = '?';
        return name.append("@@3HA");
    };
    static_assert(demangle_input_room == 4096);
    const std::optional<std::string> at_room = demangle(long_name(demangle_input_room));
    ASSERT_TRUE(at_room.has_value());
    EXPECT_EQ(*at_room, std::string("int ").append(demangle_input_room - 6, 'a'));
    EXPECT_FALSE(demangle(long_name(demangle_input_room + 1)).has_value());
}

// f(A, B<A, A>, ...) where each argument refers back to earlier ones, so
// the demangled form grows far faster than the name.
std::string growing_name(int levels) {
    std::string name = "_Z1f1A1BIS_S_E";
    std::string previous = "S1_";
    for (int i = 0; i < levels; ++i) {
        name.append("S0_I").append(previous).append(previous).append("E");
        // The next argument refers to a later candidate: S1_, S1_, S2_, S3_...
        // (base 36 past 9).
        const int number = i + 1;
        previous.clear();
        previous.push_back('S');
        if (number >= 36) previous.push_back("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[number / 36]);
        previous.push_back("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[number % 36]);
        previous.push_back('_');
    }
    return name;
}

TEST(Demangle, ANameThatCouldExpandPastItsRoomIsNotDemangled) {
    const std::string short_name = growing_name(3);
    const std::optional<std::string> short_form = demangle(short_name);
    ASSERT_TRUE(short_form.has_value());
    EXPECT_EQ(
        *short_form,
        "f(A, B<A, A>, B<B<A, A>, B<A, A> >, B<B<A, A>, B<A, A> >, B<B<B<A, A>, B<A, A> >, B<B<A, A>, B<A, A> > >)");
    // 191 bytes that demangle to 13,209 (c++filt), through dozens of
    // back-references, each of which could double the text: not demangled,
    // nor any longer one of the kind, whose text doubles every few levels
    // (40 levels: 8 GB), however short it stays.
    EXPECT_FALSE(demangle(growing_name(16)).has_value());
    const std::string long_name = growing_name(40);
    EXPECT_LT(long_name.size(), demangle_input_room);
    EXPECT_FALSE(demangle(long_name).has_value());
}

TEST(TextSinkSymbol, TheDemangledFormFollowsInParenthesesOnlyWhenAsked) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"_ZN4File4OpenEPKc", "_ZN4File4OpenEPKc (File::Open(char const*))\n"},
        {"?Open@File@@QEAA_NPEBD@Z", "?Open@File@@QEAA_NPEBD@Z (public: bool __cdecl File::Open(char const *))\n"},
        {"_Zinvalid", "_Zinvalid\n"},
        {"GetLastError", "GetLastError\n"},
        // Both forms in the inert form: the demanglers pass bytes through.
        {"_Z3a\x1b"
         "bv",
         "_Z3a\\x1bbv (a\\x1bb())\n"},
        {"?a\xe2\x80\xae"
         "b@@3HA",
         "?a\\xe2\\x80\\xaeb@@3HA (int a\\xe2\\x80\\xaeb)\n"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(name);
        for (const bool on : {false, true}) {
            MemoryStream stream;
            TextSink out(stream.file, false);
            out.start_file(0);
            out.set_demangle(on);
            out.symbol(name).end_line();
            out.flush();
            MemoryStream plain;
            TextSink inert(plain.file, false);
            inert.start_file(0);
            inert.name(name).end_line();
            inert.flush();
            EXPECT_EQ(stream.text(), on ? std::string(shown) : plain.text());
        }
    }
}

TEST(JsonSinkSymbol, TheDemangledMemberOnlyWhenAskedAndNullWhereNone) {
    struct Case {
        std::optional<std::string_view> name;
        bool on;
        std::string_view members;
    };
    const Case cases[] = {
        {"_ZN4File4OpenEPKc", false, R"j("name":"_ZN4File4OpenEPKc")j"},
        {"_ZN4File4OpenEPKc", true, R"j("name":"_ZN4File4OpenEPKc","name_demangled":"File::Open(char const*)")j"},
        {"?x@@3HA", true, R"j("name":"?x@@3HA","name_demangled":"int x")j"},
        {"GetLastError", true, R"j("name":"GetLastError","name_demangled":null)j"},
        {std::nullopt, true, R"j("name":null,"name_demangled":null)j"},
        {std::nullopt, false, R"j("name":null)j"},
        {"_Z3a\x1b"
         "bv",
         true, R"j("name":"_Z3a\\x1bbv","name_demangled":"a\\x1bb()")j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        MemoryStream stream;
        {
            JsonSink out(stream.file);
            out.begin_file("x");
            out.set_demangle(c.on);
            out.symbol("name", c.name);
            out.end_file();
        }
        EXPECT_EQ(stream.text(), std::string(R"j({"schema_version":5,"path":"x",)j") + std::string(c.members) + "}\n");
    }
}

}  // namespace
}  // namespace quillon
