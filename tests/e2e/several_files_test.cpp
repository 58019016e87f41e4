// Several files in one run, as text and as JSON: every file reported in
// order, each failure for its own file, the highest status.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "support/hostile_images.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

struct Files {
    std::string good = write_temp_file("good.dll", sample_image(true).build().data());
    std::string missing = scratch_directory() + "/missing.dll";
    // The PE32 sample cut inside its import directory: an offset error there.
    std::string cut = [] {
        std::vector<std::uint8_t> bytes = sample_image(false).build().data();
        bytes.resize(sample_import_rva - 0x1000 * 3 + 0x800 + 8);  // .idata starts at file offset 0x800
        return write_temp_file("cut.dll", bytes);
    }();
};

RunResult run_combined(const std::vector<std::string>& args) {
    std::vector<std::string> shell{"-c", "exec \"$@\" 2>&1", "bash"};
    for (const std::string& word : quillon_command(args)) shell.push_back(word);
    RunResult result = run_program("bash", RunSpec{shell, std::nullopt, {}, std::nullopt});
    if (runs_under_runner()) std::erase(result.out, '\r');
    return result;
}

TEST(SeveralFiles, EachReportUnderItsNameAndEachMessageAfterIt) {
    const Files f;
    const RunResult good = run_quillon({f.good});
    const RunResult cut = run_quillon({f.cut});
    ASSERT_EQ(good.status, 0);
    ASSERT_EQ(cut.status, 1);
    ASSERT_EQ(cut.err.rfind("error: offset 0x", 0), 0u) << cut.err;
    // A message that does not name its file names it when there are several.
    const std::string cut_message = "error: '" + f.cut + "': " + cut.err.substr(7);

    const RunResult r = run_combined({f.good, f.missing, f.cut, f.good});
    EXPECT_EQ(r.out, "==> " + f.good + " <==\n" + good.out + "\n==> " + f.missing + " <==\nerror: cannot open '" +
                         f.missing + "'\n  no such file or folder\n" + "\n==> " + f.cut + " <==\n" + cut.out +
                         cut_message + "\n==> " + f.good + " <==\n" + good.out);
    EXPECT_EQ(r.status, 1);
}

TEST(SeveralFiles, TheStatusIsTheHighestOfTheFiles) {
    const Files f;
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{f.good, f.good}, 0},           {{f.good, f.missing}, 1},           {{f.cut, f.good}, 1},
        {{"--json", f.good, f.good}, 0}, {{"--json", f.missing, f.good}, 1},
    };
    for (const auto& [args, status] : cases) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run_quillon(args).status, status);
    }
}

rapidjson::Document parse(const std::string& line) {
    rapidjson::Document document;
    document.Parse(line.data(), line.size());
    EXPECT_FALSE(document.HasParseError()) << line.substr(0, 200);
    return document;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the output does not end with a whole line";
    return lines;
}

TEST(JsonReport, OneObjectALineForEveryFileAndNothingElse) {
    const Files f;
    // Colour is never part of JSON, even when asked for.
    const RunResult r = run_quillon({"--json", "--color", "always", f.good, f.missing, f.cut});
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    const std::string paths[] = {f.good, f.missing, f.cut};
    for (std::size_t i = 0; i < 3; ++i) {
        const rapidjson::Document report = parse(lines[i]);
        EXPECT_EQ(report["schema_version"].GetUint(), 5u);
        EXPECT_EQ(std::string(report["path"].GetString()), paths[i]);
    }
    // Standard error has the same messages as the text report.
    EXPECT_EQ(r.err, run_quillon({f.good, f.missing, f.cut}).err);
    EXPECT_EQ(r.status, 1);
}

// However a report stops, its object is complete: what was read, then the
// error member with a stable kind.
TEST(JsonReport, AStoppedReportStillYieldsOneValidObject) {
    const Files f;
    const std::string not_pe = write_temp_file("not-pe.dll", std::vector<std::uint8_t>(64, 'x'));
    const std::string amplifying = write_temp_file("amplifying.dll", overlapping_imports(2000, 50000).build().data());
    struct Case {
        std::string path;
        const char* kind;
        const char* last_member;  // the member written before the error
        const char* block;        // the block being read, or none
    };
    const Case cases[] = {
        {f.missing, "cannot_open", "path", nullptr},
        {not_pe, "bad_dos_magic", "size", "dos_header"},
        {f.cut, "offset", "imports", "imports"},
        {amplifying, "report_too_large", "imports", "imports"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const RunResult text = run_quillon({c.path});
        const RunResult r = run_quillon({"--json", c.path});
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 1u);
        const rapidjson::Document report = parse(lines[0]);
        ASSERT_TRUE(report.HasMember("error"));
        const rapidjson::Value& error = report["error"];
        EXPECT_STREQ(error["kind"].GetString(), c.kind);
        // The message's first line; a file that cannot be opened gives its
        // reason on the second, and as a member.
        std::string message = "error: " + std::string(error["message"].GetString()) + "\n";
        if (error.HasMember("reason")) message += "  " + std::string(error["reason"].GetString()) + "\n";
        EXPECT_EQ(message, text.err);
        EXPECT_EQ(error.HasMember("offset"), std::string(c.kind) == "offset");
        EXPECT_EQ(error.HasMember("reason"), std::string(c.kind) == "cannot_open");
        ASSERT_TRUE(error.HasMember("block"));
        if (c.block == nullptr) {
            EXPECT_TRUE(error["block"].IsNull());
        } else {
            EXPECT_STREQ(error["block"].GetString(), c.block);
        }
        // The members in order: the error comes right after what was read.
        auto member = report.MemberEnd();
        --member;
        EXPECT_STREQ(member->name.GetString(), "error");
        --member;
        EXPECT_STREQ(member->name.GetString(), c.last_member);
        EXPECT_EQ(r.err, text.err);
        EXPECT_EQ(r.status, 1);
    }
}

// A name's JSON string is its inert form: valid UTF-8 whatever the bytes,
// and the bytes come back by reading each \xHH as one byte.
TEST(JsonReport, NamesAreLosslessAndAlwaysUtf8) {
    Image image;
    const std::string hostile = "a\x1b[2J\xe2\x80\xae\\\xff\xc3\xa9";
    const std::vector<ImportedDll> imports = {{hostile, {by_name("caf\xc3\xa9"), by_ordinal(7)}}};
    image.add_section(".idata", 0x1000, import_section(0x1000, imports, true), data_characteristics);
    image.import_rva = 0x1000;
    const std::string path = write_temp_file("names.dll", image.build().data());
    const RunResult r = run_quillon({"--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const rapidjson::Document report = parse(lines_of(r.out).at(0));
    const rapidjson::Value& dll = report["imports"]["dlls"][0];
    EXPECT_EQ(std::string(dll["dll_name"].GetString()), "a\\x1b[2J\\xe2\\x80\\xae\\\\xff\xc3\xa9");
    EXPECT_EQ(std::string(dll["functions"][0]["name"].GetString()), "caf\xc3\xa9");
    EXPECT_EQ(dll["functions"][1]["ordinal"].GetUint(), 7u);
    EXPECT_FALSE(dll["functions"][1].HasMember("name"));
}

}  // namespace
}  // namespace testpe
