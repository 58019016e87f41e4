// --demangle: which names demangle and to what, the rooms that bound the
// work and the output, and the sinks' symbol writers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "report/demangle.h"
#include "report/json_sink.h"
#include "report/text_sink.h"
#include "support/hostile_images.h"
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
        const std::optional<std::string> demangled = demangle(mangled, ReadMeter());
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
    const std::optional<std::string> at_room = demangle(long_name(demangle_input_room), ReadMeter());
    ASSERT_TRUE(at_room.has_value());
    EXPECT_EQ(*at_room, std::string("int ").append(demangle_input_room - 6, 'a'));
    EXPECT_FALSE(demangle(long_name(demangle_input_room + 1), ReadMeter()).has_value());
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
    const std::optional<std::string> short_form = demangle(short_name, ReadMeter());
    ASSERT_TRUE(short_form.has_value());
    EXPECT_EQ(
        *short_form,
        "f(A, B<A, A>, B<B<A, A>, B<A, A> >, B<B<A, A>, B<A, A> >, B<B<B<A, A>, B<A, A> >, B<B<A, A>, B<A, A> > >)");
    // 191 bytes that demangle to 13,209 (c++filt), through dozens of
    // back-references, each of which could double the text: not demangled,
    // nor any longer one of the kind, whose text doubles every few levels
    // (40 levels: 8 GB), however short it stays.
    EXPECT_FALSE(demangle(growing_name(16), ReadMeter()).has_value());
    const std::string long_name = growing_name(40);
    EXPECT_LT(long_name.size(), demangle_input_room);
    EXPECT_FALSE(demangle(long_name, ReadMeter()).has_value());
}

// The text of nested_microsoft_name(levels) and nested_itanium_name(levels)
// as the demanglers give it, made here level by level.
std::string nested_microsoft_text(unsigned levels) {
    std::string text;
    for (unsigned i = 0; i < levels; ++i) text += "class A<";
    return text.append("int").append(levels, '>').append(" x");
}

std::string nested_itanium_text(unsigned levels) {
    std::string text = "f(";
    for (unsigned i = 0; i < levels; ++i) text += "A<";
    text += "int";
    for (unsigned i = 0; i < levels; ++i) text += i == 0 ? ">" : " >";
    return text + ")";
}

// Other nesting markers, each one level: rvalue references (Microsoft;
// its function pointers, P6, carry a digit, which the back-reference bound
// counts), function types and nested names (Itanium).
std::string microsoft_rvalue_references(unsigned levels) {
    std::string name = "?x@@3";
    for (unsigned i = 0; i < levels; ++i) name += "$$QEA";
    return name + "HEA";
}

std::string itanium_function_pointers(unsigned levels) {
    std::string name = "_Z1f";
    for (unsigned i = 0; i < levels; ++i) name += "PFv";
    return name.append("i").append(levels, 'E');
}

std::string itanium_nested_names(unsigned levels) {
    std::string name = "__Z1f";  // the i686 form, whose prefix is one byte longer
    for (unsigned i = 0; i < levels; ++i) name += "N1AI";
    name += "i";
    for (unsigned i = 0; i < levels; ++i) name += "EE";
    return name;
}

TEST(Demangle, ANameNestedPastItsDemanglersDepthRoomIsNotDemangled) {
    struct Case {
        const char* what;
        std::string (*name)(unsigned levels);
        unsigned markers_per_level;
        std::uint64_t room;
    };
    const Case cases[] = {
        {"Microsoft class templates", [](unsigned n) { return testpe::nested_microsoft_name(n); }, 1,
         microsoft_depth_room},
        {"Microsoft rvalue references", microsoft_rvalue_references, 1, microsoft_depth_room},
        {"Itanium templates", [](unsigned n) { return testpe::nested_itanium_name(n); }, 1, itanium_depth_room},
        {"Itanium function types", itanium_function_pointers, 1, itanium_depth_room},
        {"Itanium nested names of templates", itanium_nested_names, 2, itanium_depth_room},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto at_room = static_cast<unsigned>(c.room / c.markers_per_level);
        for (const unsigned levels : {1u, at_room, at_room + 1}) {
            SCOPED_TRACE(levels);
            const std::string name = c.name(levels);
            EXPECT_EQ(demangle_depth(name), levels * c.markers_per_level);
            EXPECT_EQ(demangle(name, ReadMeter()).has_value(), levels * c.markers_per_level <= c.room);
        }
    }
    static_assert(microsoft_depth_room == 32 && itanium_depth_room == 64);
    // The text at the room, made here.
    EXPECT_EQ(demangle(testpe::nested_microsoft_name(32), ReadMeter()), nested_microsoft_text(32));
    EXPECT_EQ(demangle(testpe::nested_itanium_name(64), ReadMeter()), nested_itanium_text(64));
    // The 583 levels of 4,092 bytes that once took 24 ms each.
    const std::string deepest = testpe::nested_microsoft_name(583, 4092);
    EXPECT_EQ(deepest.size(), 4092u);
    EXPECT_FALSE(demangle(deepest, ReadMeter()).has_value());
}

TEST(Demangle, TheBackReferenceBoundStopsAtItsExactEdge) {
    // Microsoft: every digit counts as a reference. 2,048 bytes with 7
    // (one the storage class's) make 2,048 x 2^7, the room exactly.
    const auto microsoft = [](std::size_t length, unsigned digits) {
        std::string name = "?";
        name.append(length - 6 - (digits - 1), 'a').append(std::string("123456789").substr(0, digits - 1));
        return name + "@@3HA";
    };
    // Itanium: every S_ counts; each names the first argument's type again.
    // 512 bytes with 9 make 512 x 2^9.
    const auto itanium = [](std::size_t length, unsigned references) {
        const std::size_t identifier = length - 7 - 2 * references;
        std::string name = "_Z1f" + std::to_string(identifier) + std::string(identifier, 'a');
        for (unsigned i = 0; i < references; ++i) name += "S_";
        return name;
    };
    static_assert(demangle_work_room == 2048 << 7 && demangle_work_room == 512 << 9);
    struct Case {
        std::string name;
        bool demangled;
    };
    const Case cases[] = {
        {microsoft(2048, 7), true},  {microsoft(2049, 7), false},  // one byte more
        {microsoft(2048, 8), false},                               // one reference more
        {itanium(512, 9), true},     {itanium(513, 9), false},    {itanium(512, 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        SCOPED_TRACE(c.name.substr(0, 8));
        const std::optional<std::string> text = demangle(c.name, ReadMeter());
        ASSERT_EQ(text.has_value(), c.demangled);
        if (!text) continue;
        if (c.name.front() == '?') {
            EXPECT_EQ(*text, "int " + c.name.substr(1, c.name.size() - 6));
        } else {
            const std::string identifier(c.name.size() - 7 - 18, 'a');
            std::string expected = "f(" + identifier;
            for (int i = 0; i < 9; ++i) expected += ", " + identifier;
            EXPECT_EQ(*text, expected + ")");
        }
    }
}

TEST(Demangle, EachNameIsChargedToTheMeterForItsLengthDepthAndText) {
    // A C++ name costs its length for the scans; one that goes to a
    // demangler costs demangle_byte_weight times its length and text more,
    // each times its depth plus one for a Microsoft name, twice for an
    // Itanium one whatever its depth.
    struct Case {
        std::string name;
        std::uint64_t passes;
        bool demangled;
    };
    const std::string microsoft = testpe::nested_microsoft_name(5);
    const std::string itanium = testpe::nested_itanium_name(5);
    const Case cases[] = {
        {microsoft, 6, true},
        {itanium, 2, true},
        {"__" + itanium.substr(1), 2, true},
        {"?Open@File@@QEAA_NPEBD@Z", 1, true},
        {"_Zinvalid", 2, false},  // the demangler ran, and failed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadMeter meter;
        const std::optional<std::string> text = demangle(c.name, meter);
        ASSERT_EQ(text.has_value(), c.demangled);
        const std::uint64_t text_length = text ? text->size() : 0;
        EXPECT_EQ(meter.read(), c.name.size() + demangle_byte_weight * c.passes * (c.name.size() + text_length));
    }
    // Refused before a demangler: the scans alone, or nothing.
    const std::pair<std::string, std::uint64_t> refused[] = {
        {testpe::nested_microsoft_name(33), testpe::nested_microsoft_name(33).size()},
        {std::string(demangle_input_room + 1, '?'), 0},
        {"GetLastError", 0},
    };
    for (const auto& [name, cost] : refused) {
        const ReadMeter meter;
        EXPECT_FALSE(demangle(name, meter).has_value());
        EXPECT_EQ(meter.read(), cost) << name.substr(0, 20);
    }
    // Past the meter's budget, the ReadBudget failure, before the demangler.
    ReadMeter small;
    small.set_budget(microsoft.size() + demangle_byte_weight * 6 * microsoft.size() - 1);
    try {
        demangle(microsoft, small);
        ADD_FAILURE() << "a demangling past the budget was allowed";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::ReadBudget);
    }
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
            const ReadMeter meter;
            out.set_demangle(on ? &meter : nullptr);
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
            const ReadMeter meter;
            out.set_demangle(c.on ? &meter : nullptr);
            out.symbol("name", c.name);
            out.end_file();
        }
        EXPECT_EQ(stream.text(), std::string(R"j({"schema_version":5,"path":"x",)j") + std::string(c.members) + "}\n");
    }
}

}  // namespace
}  // namespace quillon
