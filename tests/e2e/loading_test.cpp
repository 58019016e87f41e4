// Loading: what can and cannot be opened, and inputs that are not regular files.
#include <gtest/gtest.h>

#include "e2e/expect.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

// "образ-画像-🦉.dll", outside every ANSI code page: Cyrillic, CJK, and a
// character that UTF-16 spells as a surrogate pair.
const std::string unicode_name =
    "\xd0\xbe\xd0\xb1\xd1\x80\xd0\xb0\xd0\xb7-\xe7\x94\xbb\xe5\x83\x8f-\xf0\x9f\xa6\x89.dll";

TEST(Loading, PathsThatCannotBeOpened) {
    const std::string missing = scratch_directory() + "/no-such.dll";
    const std::string missing_unicode = scratch_directory() + "/missing-" + unicode_name;
    // A best-fit conversion to an ANSI code page turns the fullwidth letter
    // into a plain "a": the file beside it must not open in its place.
    write_temp_file("lookalike-a.dll", sample_image(true).build().data());
    const std::string lookalike = scratch_directory() + "/lookalike-\xef\xbd\x81.dll";
    const char* const missing_reason = "  no such file or folder\n";
    const std::pair<std::string, std::string> cases[] = {
        {missing, "error: cannot open '" + missing + "'\n  no such file or folder\n"},
        {"", "error: cannot open ''\n  no such file or folder\n"},
        {scratch_directory(),
         "error: cannot open '" + scratch_directory() + "'\n  it is a folder: -r reports the files under it\n"},
        // A word that looks like an option and is none names a file, which
        // is missing: the message says both.
        {"--jsno", "error: cannot open '--jsno'\n  no such file or folder, and it is no option: --help lists them\n"},
        // Well-formed UTF-8 is printed as given; a glob can hand over an
        // attacker's file name, so controls and bidi overrides are escaped
        // like names from the file; a backslash is kept.
        {"caf\xc3\xa9 missing.dll", "error: cannot open 'caf\xc3\xa9 missing.dll'\n" + std::string(missing_reason)},
        // (Windows allows no control character in a name: the system calls it invalid.)
        {"evil\x1b[2J\xe2\x80\xae\\.dll",
         "error: cannot open 'evil\\x1b[2J\\xe2\\x80\\xae\\.dll'\n" +
             std::string(runs_under_runner() ? "  invalid argument\n" : missing_reason)},
        {missing_unicode, "error: cannot open '" + missing_unicode + "'\n" + missing_reason},
        {lookalike, "error: cannot open '" + lookalike + "'\n" + missing_reason},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        const RunResult r = run_quillon({path});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.status, 1);
    }
    // A byte that is no UTF-8 (Wine turns it into U+FFFD before the program
    // sees it, so only the native build can be given one).
    if (!runs_under_runner()) {
        const RunResult r = run_quillon({"bad\xff\xc3.dll"});
        EXPECT_EQ(r.err, "error: cannot open 'bad\\xff\\xc3.dll'\n" + std::string(missing_reason));
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Loading, AnyCharactersInThePath) {
    const std::vector<std::uint8_t> bytes = sample_image(true).build().data();
    const RunResult ascii = run_quillon({write_temp_file("ascii-name.dll", bytes)});
    ASSERT_EQ(ascii.status, 0) << ascii.err;
    ASSERT_TRUE(ascii.out.ends_with("  [   3] alpha_close\n")) << ascii.out;

    const RunResult r = run_quillon({write_temp_file(unicode_name, bytes)});
    EXPECT_EQ(r.out, ascii.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Loading, EmptyFileFailsOnTheDosHeader) {
    const RunResult r = run_quillon({write_temp_file("empty.dll", {})});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, offset_error(0));
    EXPECT_EQ(r.status, 1);
}

TEST(Loading, ReadErrorIsReportedNotTruncated) {
    if (runs_under_runner()) GTEST_SKIP() << "Linux devices; the native build covers them";
    // Opening its own memory succeeds; reading from address 0 fails.
    const RunResult r = run_quillon({"/proc/self/mem"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: cannot read '/proc/self/mem'\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Loading, PipeGivesTheSameReportAsTheFile) {
    if (runs_under_runner()) GTEST_SKIP() << "Linux devices; the native build covers them";
    const Bytes image = sample_image(true).build();
    const std::string path = write_temp_file("sample.dll", image.data());
    const RunResult from_file = run_quillon({path});
    ASSERT_EQ(from_file.status, 0) << from_file.err;

    RunSpec piped{{"/dev/stdin"}, std::nullopt, {}, std::string(image.data().begin(), image.data().end())};
    const RunResult from_pipe = run_quillon(piped);
    EXPECT_EQ(from_pipe.out, from_file.out);
    EXPECT_EQ(from_pipe.err, "");
    EXPECT_EQ(from_pipe.status, 0);
}

TEST(Loading, LargePipeIsReadToTheEnd) {
    if (runs_under_runner()) GTEST_SKIP() << "Linux devices; the native build covers them";
    // Far more than one read's worth of section data, with the export
    // directory behind it, so a short read would lose the export lines.
    Image image;
    image.add_section(".big", 0x1000, std::vector<std::uint8_t>(3 * 1024 * 1024 + 17, 0x5a), data_characteristics);
    ExportDirectory exports;
    exports.NumberOfFunctions = 1;
    exports.names = {{"far_away", 0}};
    image.add_section(".edata", 0x400000, export_section(0x400000, exports), rdata_characteristics);
    image.export_rva = 0x400000;
    const Bytes bytes = image.build();

    const std::string path = write_temp_file("big.dll", bytes.data());
    const RunResult from_file = run_quillon({path});
    ASSERT_NE(from_file.out.find("[   1] far_away\n"), std::string::npos) << from_file.out;
    // With --hashes, which hands a mapped file's pages back as it goes: the
    // bytes of a pipe, held nowhere else, stay.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"--hashes"}}) {
        SCOPED_TRACE(options.size());
        std::vector<std::string> args = options;
        args.push_back("/dev/stdin");
        RunSpec piped{args, std::nullopt, {}, std::string(bytes.data().begin(), bytes.data().end())};
        const RunResult from_pipe = run_quillon(piped);
        EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
        args.back() = path;
        EXPECT_EQ(from_pipe.out, run_quillon(args).out);
    }
}

TEST(Output, AReportThatCannotBeWrittenIsNotASuccess) {
    if (runs_under_runner()) GTEST_SKIP() << "Linux devices; the native build covers them";
    const std::string path = write_temp_file("full.dll", sample_image(true).build().data());
    const RunResult r = run_program(
        "sh", RunSpec{{"-c", "exec \"$0\" \"$1\" > /dev/full", quillon_path(), path}, std::nullopt, {}, std::nullopt});
    EXPECT_EQ(r.err, "error: cannot write the report to standard output\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace testpe
