// --demangle: an image whose imports and exports carry Itanium and Microsoft
// C++ names among C names, names that fail to demangle and hostile bytes,
// reported in text and JSON; the default report and JSON stay as they were.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "e2e/expect.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

// The Microsoft names' demangled text: LLVM's (llvm-undname 14) on Linux,
// the system's UnDecorateSymbolName under Wine, which differs in form:
// `__ptr64` after 64-bit pointers and member functions, no blank after a comma.
struct MicrosoftName {
    const char* mangled;
    const char* llvm;
    const char* windows;
};
// Windows adds __ptr64 twice here, once for the pointer argument and once for the member
// function's own this pointer.
const MicrosoftName open_member = {"?Open@File@@QEAA_NPEBD@Z", "public: bool __cdecl File::Open(char const *)",
                                   "public: bool __cdecl File::Open(char const * __ptr64) __ptr64"};
// With no pointer and no comma in the declaration, both forms agree.
const MicrosoftName static_member = {"?count@File@storage@@2HA", "public: static int storage::File::count",
                                     "public: static int storage::File::count"};
// Shows both differences at once: __ptr64 after the pointer and no blank after the comma. The
// function is not a member, so nothing follows the closing parenthesis.
const MicrosoftName template_function = {"??$largest@H@storage@@YAHPEBHH@Z",
                                         "int __cdecl storage::largest<int>(int const *, int)",
                                         "int __cdecl storage::largest<int>(int const * __ptr64,int)"};

// The form is chosen at run time, so expected texts must come from here rather than from either
// field directly.
std::string demangled(const MicrosoftName& name) { return runs_under_runner() ? name.windows : name.llvm; }

std::string image_with_cpp_names() {
    Image image;
    // The last name is split into two literals because a hex escape takes every hex digit after
    // it: "\x1bb" would swallow the b. Its length prefix 3 covers a, the escape byte and b, so it
    // is a valid mangled name that holds a control character.
    const std::vector<ImportedDll> imports = {
        {"cpp.dll",
         {by_name("_ZN4File4OpenEPKc"), by_name(open_member.mangled), by_name("_Zinvalid"), by_ordinal(5),
          by_name("GetLastError"),
          by_name("_Z3a\x1b"
                  "bv")}},
    };
    // The indexes 0 to 4 in the names are slots of the function table, and the report shows them
    // as ordinals 1 to 5.
    ExportDirectory exports;
    exports.NumberOfFunctions = 5;
    exports.names = {{static_member.mangled, 0},
                     {template_function.mangled, 1},
                     {"_ZTV4File", 2},
                     {"__ZN4File4OpenEPKc", 3},
                     {"plain_c_function", 4}};
    // The section's address is passed twice and must be the same both times, since the import
    // structures hold addresses relative to the image, not to the section.
    image.add_section(".idata", 0x1000, import_section(0x1000, imports, true), data_characteristics).VirtualSize =
        0x200;
    image.add_section(".edata", 0x2000, export_section(0x2000, exports), rdata_characteristics).VirtualSize = 0x200;
    // These point the data directories at the start of each section, where the directory tables
    // were placed.
    image.import_rva = 0x1000;
    image.export_rva = 0x2000;
    return write_temp_file("cppnames.dll", image.build().data());
}

// The default report's directories, and the same with --demangle.
std::string directories(bool demangle) {
    // Gives an empty string without the option, so one template yields both reports. Names that
    // are expected to stay undemangled do not call it.
    const auto also = [demangle](const std::string& text) { return demangle ? " (" + text + ")" : std::string(); };
    // The markers in braces become colours or vanish in render. A demangled form sits inside its
    // export name's green span, and the control byte is expected as the four characters \x1b in
    // both forms of the name.
    return "{B}Imports{R}\n"
           "  {M}cpp.dll{R}\n"
           "      _ZN4File4OpenEPKc" +
           also("File::Open(char const*)") +
           "\n"
           "      " +
           open_member.mangled + also(demangled(open_member)) +
           "\n"
           "      _Zinvalid\n"
           "      {Y}#5{R}\n"
           "      GetLastError\n"
           "      _Z3a\\x1bbv" +
           also("a\\x1bb()") +
           "\n"
           "{B}Exports (5 by name, 5 by ordinal){R}\n"
           "  {D}[   1]{R} {G}" +
           static_member.mangled + also(demangled(static_member)) +
           "{R}\n"
           "  {D}[   2]{R} {G}" +
           template_function.mangled + also(demangled(template_function)) +
           "{R}\n"
           "  {D}[   3]{R} {G}_ZTV4File" +
           also("vtable for File") +
           "{R}\n"
           "  {D}[   4]{R} {G}__ZN4File4OpenEPKc" +
           also("File::Open(char const*)") +
           "{R}\n"
           "  {D}[   5]{R} {G}plain_c_function{R}\n";
}

TEST(Demangle, TextShowsEachCppNameFollowedByItsDemangledForm) {
    const std::string path = image_with_cpp_names();
    for (const bool color : {false, true}) {
        SCOPED_TRACE(color);
        const RunResult plain_run = run_quillon({"--color", color ? "always" : "never", path});
        const RunResult demangled_run = run_quillon({"--demangle", "--color", color ? "always" : "never", path});
        const std::string before = render(directories(false), color);
        // The headers and sections are the same; only the names' lines change.
        const std::size_t start = plain_run.out.find(render("{B}Imports{R}\n", color));
        // Must stop the test here, because substr with npos as its start would throw.
        ASSERT_NE(start, std::string::npos) << plain_run.out;
        EXPECT_EQ(plain_run.out.substr(start), before);
        // The expected text takes its first part from the plain run, so a change in the headers or
        // sections caused by the option fails the test.
        EXPECT_EQ(demangled_run.out, plain_run.out.substr(0, start) + render(directories(true), color));
        EXPECT_EQ(demangled_run.err, "");
        EXPECT_EQ(demangled_run.status, 0);
    }
}

TEST(Demangle, JsonAddsTheDemangledMembersOnlyWithTheOption) {
    const std::string path = image_with_cpp_names();
    const RunResult plain_run = run_quillon({"--json", path});
    const RunResult demangled_run = run_quillon({"--json", "--demangle", path});
    EXPECT_EQ(demangled_run.err, "");
    EXPECT_EQ(demangled_run.status, 0);
    rapidjson::Document plain_doc, doc;
    plain_doc.Parse(plain_run.out.c_str());
    doc.Parse(demangled_run.out.c_str());
    ASSERT_FALSE(plain_doc.HasParseError());
    ASSERT_FALSE(doc.HasParseError());

    const auto& functions = doc["imports"]["dlls"][0]["functions"];
    const auto& plain_functions = plain_doc["imports"]["dlls"][0]["functions"];
    // name, then name_demangled (null: none); the ordinal has neither.
    const std::vector<std::pair<std::string, const char*>> imported = {
        {"_ZN4File4OpenEPKc", "File::Open(char const*)"},
        {open_member.mangled, nullptr},
        {"_Zinvalid", nullptr},
        {"", nullptr},
        {"GetLastError", nullptr},
        {"_Z3a\\x1bbv", "a\\x1bb()"},
    };
    // Kept in a named string because demangled returns a temporary; a const char* to it in the
    // table above would dangle.
    const std::string open_text = demangled(open_member);
    // The loop indexes imported by the reported position, so differing sizes must end the test
    // first.
    ASSERT_EQ(functions.Size(), imported.size());
    for (rapidjson::SizeType i = 0; i < functions.Size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(plain_functions[i].HasMember("name_demangled"));
        // An empty name in the table stands for the import by ordinal.
        if (imported[i].first.empty()) {
            EXPECT_FALSE(functions[i].HasMember("name"));
            EXPECT_FALSE(functions[i].HasMember("name_demangled"));
            continue;
        }
        EXPECT_EQ(functions[i]["name"].GetString(), imported[i].first);
        const auto& value = functions[i]["name_demangled"];
        // Has to come before the null check: this entry is nullptr in the table only because its
        // text depends on the demangler.
        if (i == 1) {
            EXPECT_EQ(value.GetString(), open_text);
        } else if (imported[i].second == nullptr) {
            // A name without a demangled form still has the member, set to null, which sets it
            // apart from an ordinal.
            EXPECT_TRUE(value.IsNull());
        } else {
            EXPECT_EQ(value.GetString(), std::string(imported[i].second));
        }
    }
    const auto& names = doc["exports"]["names"];
    // The second member is a std::string so that it can own what demangled returns; here an empty
    // one means null in the JSON.
    const std::vector<std::pair<std::string, std::string>> exported = {
        {static_member.mangled, demangled(static_member)},
        {template_function.mangled, demangled(template_function)},
        {"_ZTV4File", "vtable for File"},
        {"__ZN4File4OpenEPKc", "File::Open(char const*)"},
        {"plain_c_function", ""},
    };
    ASSERT_EQ(names.Size(), exported.size());
    for (rapidjson::SizeType i = 0; i < names.Size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(plain_doc["exports"]["names"][i].HasMember("name_demangled"));
        EXPECT_EQ(names[i]["name"].GetString(), exported[i].first);
        if (exported[i].second.empty()) {
            EXPECT_TRUE(names[i]["name_demangled"].IsNull());
        } else {
            EXPECT_EQ(names[i]["name_demangled"].GetString(), exported[i].second);
        }
    }
    // Nothing else differs: without the new members, the two are the same.
    for (auto& function : doc["imports"]["dlls"][0]["functions"].GetArray()) function.RemoveMember("name_demangled");
    for (auto& name : doc["exports"]["names"].GetArray()) name.RemoveMember("name_demangled");
    // RemoveMember may reorder an object's members, but RapidJSON compares objects by name, so
    // order does not matter. Removing a member that is absent, as for the ordinal, changes
    // nothing.
    EXPECT_TRUE(doc == plain_doc);
}

}  // namespace
}  // namespace testpe
