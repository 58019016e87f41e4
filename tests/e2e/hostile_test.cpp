// Files built to hurt the tool: tables that repeat into an enormous report,
// enormous names, endless streams, and outputs that fail or interleave.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/expect.h"
#include "support/adversarial.h"
#include "support/hostile_images.h"
#include "support/run_process.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_TEST_UNDER_ASAN 1
#endif

namespace testpe {
namespace {

std::uint64_t budget_for(std::uint64_t file_size) { return (std::uint64_t{16} << 20) + 64 * file_size; }

std::string budget_message(std::uint64_t file_size) {
    return "error: report too large (over " + std::to_string(budget_for(file_size)) + " bytes for a " +
           std::to_string(file_size) + "-byte file); stopped\n";
}

// Runs a bash script in which "$@" is the command that runs quillon on `path`
// (under its runner, if any).
RunResult run_shell(const std::string& script, const std::string& path, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"-c", script, "bash"};
    std::vector<std::string> command = options;
    command.push_back(path);
    for (const std::string& word : quillon_command(command)) args.push_back(word);
    RunResult result = run_program("bash", RunSpec{args, std::nullopt, {}, std::nullopt});
    if (runs_under_runner()) std::erase(result.out, '\r');  // the Windows line ends
    return result;
}

TEST(ReportBudget, RepeatingTablesStopAtTheBudgetAfterAWholeLine) {
    struct Case {
        const char* what;
        Image image;
        std::string first_lines;  // where the repetition starts
        std::size_t longest_line;
    };
    const Case cases[] = {
        // 2,000 descriptors x one list of 50,000: 100 million lines.
        {"overlapping import lists", overlapping_imports(2000, 50000), "Imports\n  a.dll\n      f\n      f\n", 16},
        // 10,000 export names sharing one 100,000-byte string: 1 GB.
        {"a shared export name", shared_export_name(10000, 100000, 'A'),
         "Exports (10000 by name, 1 by ordinal)\n  [   1] " + std::string(100000, 'A') + "\n", 100020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = c.image.build();
        const RunResult r = run_quillon({write_temp_file("amplifying.dll", bytes.data())});
        EXPECT_EQ(r.err, budget_message(bytes.size()));
        EXPECT_EQ(r.status, 1);
        // Everything up to the budget, ending with a whole line: the next one
        // would not have fitted.
        EXPECT_LE(r.out.size(), budget_for(bytes.size()));
        EXPECT_GT(r.out.size() + c.longest_line, budget_for(bytes.size()));
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_NE(r.out.find("\n" + c.first_lines), std::string::npos);
    }
}

TEST(ReportBudget, LargeHonestTablesStayWithinIt) {
    // A million bytes of file can hold tens of thousands of imports and
    // exports; their report is far below 64 bytes of output per byte.
    AdversarialSpec spec;
    spec.sections = 2000;
    spec.imports = 30000;
    spec.exports = 30000;
    const RunResult r = run_quillon({write_temp_file("large.dll", adversarial_image(spec).build().data())});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n  [30000] export_0029999\n"), std::string::npos);
}

TEST(Output, MessagesFollowTheLinesBeforeThemWhenBothShareAFile) {
    // Far more than one buffer of import lines, then an offset error: the
    // export names' table runs past the end of the file.
    Image image = overlapping_imports(1, 30000);
    Bytes directory;
    directory.put_u32(export_field::NumberOfFunctions, 1);
    directory.put_u32(export_field::NumberOfNames, 0x10000000);
    directory.put_u32(export_field::AddressOfNames, 0x100000);
    directory.put_u32(export_field::AddressOfNameOrdinals, 0x100000);
    directory.resize(0x200);
    image.add_section(".edata", 0x100000, directory.data(), rdata_characteristics);
    image.export_rva = 0x100000;
    const std::string path = write_temp_file("late-error.dll", image.build().data());

    const RunResult apart = run_quillon({path});
    ASSERT_EQ(apart.status, 1);
    ASSERT_GT(apart.out.size(), 200000u);
    ASSERT_EQ(apart.err.rfind("error: offset 0x", 0), 0u) << apart.err;

    const RunResult together = run_shell("exec \"$@\" 2>&1", path);
    EXPECT_EQ(together.out, apart.out + apart.err);
    EXPECT_EQ(together.status, 1);
}

TEST(Output, AClosedReaderEndsTheRunAtOnce) {
    if (runs_under_runner()) GTEST_SKIP() << "POSIX signals; the native build covers them";
    // 100 million lines if nothing stopped it: with SIGPIPE ignored, the
    // first failed write must end the run, long before the budget would.
    const std::string path = write_temp_file("endless.dll", overlapping_imports(2000, 50000).build().data());
    const RunResult ignored =
        run_shell("trap '' PIPE; \"$@\" | head -c 1000 >/dev/null; exit \"${PIPESTATUS[0]}\"", path);
    EXPECT_EQ(ignored.err, "error: cannot write the report to standard output\n");
    EXPECT_EQ(ignored.status, 1);
    // With the default action the signal ends it, as for any filter.
    const RunResult by_default = run_shell("\"$@\" | head -c 1000 >/dev/null; exit \"${PIPESTATUS[0]}\"", path);
    EXPECT_EQ(by_default.err, "");
    EXPECT_EQ(by_default.status, 128 + 13);
}

TEST(Loading, AStreamWithoutEndIsRefused) {
    if (runs_under_runner()) GTEST_SKIP() << "Linux devices; the native build covers them";
    const RunResult r = run_quillon({"/dev/zero"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: '/dev/zero' is too large to load into memory\n");
    EXPECT_EQ(r.status, 1);
}

// The bound holds for the run, not for each job: two endless streams read at
// once fill it together, and each then ends with the too-large message.
TEST(Loading, StreamsReadAtOnceShareOneBound) {
    if (runs_under_runner()) GTEST_SKIP() << "Linux devices; the native build covers them";
    const RunResult r = run_quillon({"-j", "2", "/dev/zero", "/dev/zero"});
    EXPECT_EQ(r.out, "==> /dev/zero <==\n\n==> /dev/zero <==\n");
    EXPECT_EQ(r.err,
              "error: '/dev/zero' is too large to load into memory\n"
              "error: '/dev/zero' is too large to load into memory\n");
    EXPECT_EQ(r.status, 1);
#if !defined(QUILLON_TEST_UNDER_ASAN)  // the sanitizer's allocator copies on every regrow
    // What both streams held, counted by the kernel: the bound (half the
    // memory, at most 4 GiB) and the program's own few megabytes, where each
    // stream with a bound of its own held up to twice that.
    const std::uint64_t memory =
        static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t bound = std::min(memory / 2, std::uint64_t{4} << 30);
    EXPECT_LT(r.peak_memory_kib * 1024, bound + (std::uint64_t{64} << 20));
#endif
}

// The Windows builds read every file: one past the bound (4 GiB at most) is
// refused as it is opened, not read first.
TEST(Loading, AFileReadIntoMemoryPastTheBoundIsRefused) {
    if (!runs_under_runner()) GTEST_SKIP() << "the native build maps regular files";
    const std::string path = scratch_directory() + "/past-the-bound.dll";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>((std::uint64_t{4} << 30) + 1)), 0);  // sparse
    const RunResult r = run_quillon({path});
    std::remove(path.c_str());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: '" + path + "' is too large to load into memory\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Memory, AHugeNameIsWrittenInPiecesUnderALimit) {
#if defined(QUILLON_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizer's own reservations do not fit under a data limit";
#endif
    if (runs_under_runner()) GTEST_SKIP() << "POSIX resource limits; the native build covers them";
    // 100 MB of 0x01, 400 MB escaped: copied whole, it would need far more
    // than the 16 MiB of private data that the limit leaves.
    const Bytes bytes = shared_export_name(1, 100'000'000, 0x01).build();
    const std::string path = write_temp_file("long-name.dll", bytes.data());
    const RunResult r = run_shell("ulimit -d 16384; \"$@\" | wc -c", path);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Every escaped byte arrived, and nothing else grew.
    const RunResult summary = run_quillon({"--summary", path});
    const std::uint64_t expected =
        summary.out.size() + std::string("Imports: (none)\nExports (1 by name, 1 by ordinal)\n  [   1] \n").size() +
        4 * std::uint64_t{100'000'000};
    EXPECT_EQ(r.out, std::to_string(expected) + "\n");
}

TEST(Memory, AnAllocationFailureEndsTheRunWithOneMessage) {
#if defined(QUILLON_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizer's own reservations do not fit under a data limit";
#endif
    if (runs_under_runner()) GTEST_SKIP() << "POSIX resource limits; the native build covers them";
    // The address index of 65,534 sections needs a few MiB, which a 3 MiB
    // data limit does not leave: the lines before it stay, whole.
    AdversarialSpec spec;
    spec.sections = 65534;
    spec.imports = 10;
    const std::string path = write_temp_file("many-sections.dll", adversarial_image(spec).build().data());
    const RunResult summary = run_quillon({"--summary", path});
    ASSERT_EQ(summary.status, 0);
    const RunResult r = run_shell("ulimit -d 3072; exec \"$@\"", path);
    EXPECT_EQ(r.out, summary.out);
    EXPECT_EQ(r.err, "error: out of memory\n");
    EXPECT_EQ(r.status, 1);
}

TEST(ReportBudget, JsonStopsAtTheSameBudgetAsTextWithTheSameStatus) {
    // 20,000 names of 1,300 bytes for one export: 26 MB in the text of
    // --all, and twice that in JSON (the name list and the function's
    // names), past the 24 MB budget in both (JSON's names the budget once
    // missed).
    constexpr std::size_t name_size = 1300;
    const Bytes bytes = names_of_one_export(20000, name_size).build();
    const std::string path = write_temp_file("many-names.dll", bytes.data());
    const RunResult text = run_quillon({"--all", path});
    const RunResult json = run_quillon({"--json", path});
    EXPECT_EQ(text.err, budget_message(bytes.size()));
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(json.err, budget_message(bytes.size()));
    EXPECT_EQ(json.status, 1);
    // Past the budget by at most the name being written and the error member.
    EXPECT_LE(json.out.size(), budget_for(bytes.size()) + name_size + 1000);
    std::string message = budget_message(bytes.size());
    message = message.substr(7, message.size() - 8);  // no "error: ", no line end
    EXPECT_NE(json.out.find(R"("error":{"kind":"report_too_large","message":")" + message + R"(","block":"exports"})"),
              std::string::npos)
        << json.out.substr(json.out.size() > 300 ? json.out.size() - 300 : 0);
}

TEST(ReadBudget, AWalkThatRereadsTheFileStopsWithItsMessage) {
    // 30,000 resource entries, each leading to a version record of 48 KB
    // (one byte longer each time, so that none is the one before): 1.4 GB to
    // decode from a 0.3 MB file, for a report of a few megabytes. The read
    // budget stops it, in text and in JSON alike.
    const Bytes bytes = shared_version_record(30000, 6000, true).build();
    const std::string path = write_temp_file("rereading.dll", bytes.data());
    const std::uint64_t budget = (std::uint64_t{64} << 20) + 256 * bytes.size();
    const std::string message = "too much reading (over " + std::to_string(budget) + " bytes read of a " +
                                std::to_string(bytes.size()) + "-byte file); stopped";
    const RunResult text = run_quillon({"--all", path});
    EXPECT_EQ(text.err, "error: " + message + "\n");
    EXPECT_EQ(text.status, 1);
    ASSERT_FALSE(text.out.empty());
    EXPECT_EQ(text.out.back(), '\n');
    EXPECT_NE(text.out.find("\n  Version information (language 0x0001, "), std::string::npos);
    const RunResult json = run_quillon({"--json", path});
    EXPECT_EQ(json.err, "error: " + message + "\n");
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find(R"("error":{"kind":"read_budget","message":")" + message + R"(","block":"resources"})"),
              std::string::npos);
}

TEST(Memory, EveryLongTableAndBlobIsStreamed) {
#if defined(QUILLON_TEST_UNDER_ASAN)
    GTEST_SKIP() << "the sanitizer's own reservations do not fit under a data limit";
#endif
    if (runs_under_runner()) GTEST_SKIP() << "POSIX resource limits; the native build covers them";
    // Each report is several times larger than the 16 MiB of private data
    // the limit leaves, or holds a table that large: it must come out the
    // same under the limit as without it, byte for byte in number.
    struct Case {
        const char* what;
        Image image;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        // 4,000,000 entries of one block: some 110 MB of JSON.
        {"a long relocation block", one_relocation_block(4'000'000), {"--json"}},
        // 2,000,000 entries (16 MB) in the stub.
        {"a long Rich header", long_rich_header(2'000'000), {"--summary", "--json"}},
        {"a long Rich header", long_rich_header(2'000'000), {"--all"}},
        // 12 MB of hash: 24 MB of hex digits on one line.
        {"a long REPRO hash", long_repro_hash(12'000'000), {"--all"}},
        {"a long REPRO hash", long_repro_hash(12'000'000), {"--json"}},
        // 20,000 names of 1,000 bytes on the line of one export, which stops
        // at the budget part-way.
        {"names of one export", names_of_one_export(20000, 1000), {"--all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.options.front());
        const std::string path = write_temp_file("long-table.dll", c.image.build().data());
        const RunResult free = run_shell("\"$@\" | wc -c", path, c.options);
        const RunResult limited = run_shell("ulimit -d 16384; \"$@\" | wc -c", path, c.options);
        EXPECT_EQ(limited.out, free.out);
        EXPECT_EQ(limited.err, free.err);
        EXPECT_NE(limited.err, "error: out of memory\n");
        EXPECT_GT(std::stoull(free.out), 16'000'000u);
    }
}

}  // namespace
}  // namespace testpe
