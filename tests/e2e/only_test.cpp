// --only: each block alone is exactly that block of the whole report, the
// blocks not named are never read, and a word that names no block is a
// usage error that names it.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

#include "e2e/expect.h"
#include "report/block_names.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

// The blocks the default text report shows.
const std::vector<std::string> default_blocks = {"dos_header", "file_header", "optional_header",
                                                 "sections",   "imports",     "exports"};

std::vector<std::string> every_block() {
    std::vector<std::string> names;
    for (const std::string_view name : quillon::block_names) names.emplace_back(name);
    return names;
}

std::string sample_path() {
    static const std::string path = write_temp_file("only-sample.dll", sample_image(true).build().data());
    return path;
}

std::string checked_out(const std::vector<std::string>& args) {
    const RunResult r = run_quillon(args);
    EXPECT_EQ(r.err, "") << testing::PrintToString(args);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
    return r.out;
}

std::string json_text(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

TEST(Only, TheBlocksOneByOneMakeUpTheWholeTextReport) {
    // Each block alone, in the report's order, adds up to the report: no
    // block is lost, none is shown twice, none is cut.
    // The options that ask for a block add it to --only's list: the whole
    // report names them, the blocks alone do not.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> whole_only;
        std::vector<std::string> blocks;
    };
    const Case cases[] = {
        {{}, {}, default_blocks},
        {{"--all"}, {"--hashes", "--signatures", "--checks"}, every_block()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.push_back(sample_path());
        std::vector<std::string> whole_args = args;
        whole_args.insert(whole_args.end(), c.whole_only.begin(), c.whole_only.end());
        const std::string whole = checked_out(whole_args);
        std::string joined;
        for (const std::string& block : c.blocks) {
            std::vector<std::string> one = args;
            one.push_back("--only=" + block);
            const std::string shown = checked_out(one);
            EXPECT_NE(shown, "") << block;
            joined += shown;
        }
        EXPECT_EQ(joined, whole);
    }
}

TEST(Only, EachJsonMemberAloneEqualsItsMemberInTheWholeObject) {
    const std::string path = sample_path();
    rapidjson::Document whole;
    whole.Parse(checked_out({"--json", "--all", "--hashes", "--signatures", "--checks", path}).c_str());
    ASSERT_TRUE(whole.IsObject());
    for (const std::string& block : every_block()) {
        SCOPED_TRACE(block);
        rapidjson::Document one;
        one.Parse(checked_out({"--json", "--only", block, path}).c_str());
        ASSERT_TRUE(one.IsObject());
        std::vector<std::string> members;
        // (By count: clang in C++20 finds rapidjson's iterator comparison ambiguous.)
        const auto first = one.MemberBegin();
        for (rapidjson::SizeType i = 0; i < one.MemberCount(); ++i) members.emplace_back(first[i].name.GetString());
        EXPECT_EQ(members, (std::vector<std::string>{"schema_version", "path", "size", block}));
        ASSERT_TRUE(whole.HasMember(block.c_str()));
        EXPECT_EQ(json_text(one[block.c_str()]), json_text(whole[block.c_str()]));
    }
}

TEST(Only, OptionsThatAskForABlockAddItAndListsAddUp) {
    const std::string path = sample_path();
    const std::string imports = checked_out({"--only", "imports", path});
    const std::string hashes = checked_out({"--only", "hashes", path});
    const std::string exports = checked_out({"--only", "exports", path});
    EXPECT_EQ(checked_out({"--only", "imports", "--hashes", path}), imports + hashes);
    EXPECT_EQ(checked_out({"--only", "exports", "--only", "imports", path}), imports + exports);
    EXPECT_EQ(checked_out({"--only", "imports,imports", path}), imports);
    // The import hash reads the imports although the report does not show them.
    EXPECT_NE(hashes.find("  imphash             : "), std::string::npos) << hashes;
    EXPECT_EQ(hashes.find("not read"), std::string::npos) << hashes;
}

TEST(Only, BlocksNotNamedAreNeverRead) {
    Image image = sample_image(true);
    // The import directory starts 4 bytes before the end of the file: no
    // descriptor fits there.
    image.import_rva = sample_data_rva + 0x200 - 4;
    image.sections.back().VirtualSize = 0x200;
    const Bytes bytes = image.build();
    const std::string path = write_temp_file("only-broken-imports.dll", bytes.data());

    for (const char* list : {"dos_header", "sections,overlay,rich_header", "exports"}) {
        const RunResult r = run_quillon({"--only", list, path});
        EXPECT_EQ(r.err, "") << list;
        EXPECT_EQ(r.status, 0) << list;
    }
    const RunResult imports = run_quillon({"--only", "imports", path});
    EXPECT_EQ(imports.out, "Imports\n");
    EXPECT_EQ(imports.err, offset_error(bytes.size() - 4));
    EXPECT_EQ(imports.status, 1);
}

TEST(Only, AWordThatNamesNoBlockIsAUsageErrorNamingIt) {
    const std::string path = sample_path();
    std::string blocks;
    for (const std::string& name : every_block()) blocks += (blocks.empty() ? "" : ", ") + name;
    struct Case {
        std::vector<std::string> args;
        std::string word;
    };
    const Case cases[] = {
        {{"--only", "improts", path}, "improts"},
        {{"--only=imports,", path}, ""},
        {{"--only", "", path}, ""},
        {{"--only", "Imports", path}, "Imports"},  // names are exact
        {{"--only", "imports,\x1b[31m", path}, "\\x1b[31m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run_quillon(c.args);
        EXPECT_EQ(r.out, "");
        const std::string line = "error: --only: '" + c.word + "' is no block; the blocks are " + blocks + "\n";
        EXPECT_EQ(r.err.substr(0, line.size()), line);
        EXPECT_EQ(r.err.substr(line.size(), 7), "usage: ");
        EXPECT_EQ(r.status, 2);
    }
}

}  // namespace
}  // namespace testpe
