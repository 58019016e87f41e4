// One allocation failing, at every point in turn, on whichever thread makes
// it: the jobs of a hash and the files of a parallel run each carry on or
// fail with the out-of-memory message, and nothing ends the process. This
// program replaces operator new, so it runs apart from the other unit tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "cli/ordered_run.h"
#include "image/concurrent_jobs.h"
#include "support/sample_images.h"

namespace {

// Counts allocations down from the number armed; the one that reaches zero
// fails. Zero: nothing fails.
std::atomic<long> g_countdown{0};
std::atomic<long> g_failures{0};

void arm(long nth) {
    g_failures = 0;
    g_countdown = nth;
}

// Whether the armed allocation was reached (the countdown is spent).
bool disarm() {
    g_countdown = 0;
    return g_failures.load() > 0;
}

}  // namespace

void* operator new(std::size_t size) {
    long left = g_countdown.load();
    while (left > 0 && !g_countdown.compare_exchange_weak(left, left - 1)) {}
    if (left == 1) {
        ++g_failures;
        throw std::bad_alloc();
    }
    if (void* bytes = std::malloc(size == 0 ? 1 : size)) return bytes;
    throw std::bad_alloc();
}
void operator delete(void* bytes) noexcept { std::free(bytes); }
void operator delete(void* bytes, std::size_t) noexcept { std::free(bytes); }

namespace quillon {
namespace {

constexpr long most_allocations = 20000;  // far more than any run below makes

TEST(AllocationFailure, RunJobsRunsEveryJobOrNone) {
    long nth = 1;
    for (; nth < most_allocations; ++nth) {
        std::atomic<int> ran[3] = {0, 0, 0};
        const std::function<void()> jobs[] = {[&] { ++ran[0]; }, [&] { ++ran[1]; }, [&] { ++ran[2]; }};
        bool threw = false;
        arm(nth);
        try {
            run_jobs(jobs);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool reached = disarm();
        SCOPED_TRACE(nth);
        for (const std::atomic<int>& count : ran) EXPECT_EQ(count.load(), threw ? 0 : 1);
        if (!reached) break;
    }
    EXPECT_LT(nth, most_allocations);
}

TEST(AllocationFailure, RunPiecesRunsEveryPieceOrNone) {
    long nth = 1;
    for (; nth < most_allocations; ++nth) {
        std::atomic<int> pieces[3] = {0, 0, 0};
        std::atomic<int> after{0};
        const std::function<void(std::uint64_t)> jobs[] = {[&](std::uint64_t) { ++pieces[0]; },
                                                           [&](std::uint64_t) { ++pieces[1]; },
                                                           [&](std::uint64_t) { ++pieces[2]; }};
        bool threw = false;
        arm(nth);
        try {
            run_pieces(
                5, jobs, [&](std::uint64_t) { ++after; }, 1);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool reached = disarm();
        SCOPED_TRACE(nth);
        for (const std::atomic<int>& count : pieces) EXPECT_EQ(count.load(), threw ? 0 : 5);
        EXPECT_EQ(after.load(), threw ? 0 : 5);
        if (!reached) break;
    }
    EXPECT_LT(nth, most_allocations);
}

std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = testing::TempDir() + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

struct ParallelRun {
    std::string out, err;
    int status = -1;
    bool threw = false;
};

ParallelRun report(const std::vector<std::string>& paths, long nth, bool& reached) {
    std::vector<RunFile> files;
    for (const std::string& path : paths) files.push_back({path, PathOrigin::Named});
    OrderedRunSettings settings;
    settings.jobs = 3;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ParallelRun run;
    arm(nth);
    try {
        run.status = report_in_order(files, settings, out, err);
    } catch (const std::bad_alloc&) {
        run.threw = true;
    }
    reached = disarm();
    run.out = contents(out);
    run.err = contents(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

// Each file, good or failing, comes out as in a run where memory never ran
// short, or fails with the out-of-memory message (its report cut where the
// memory ran out); one message that names no file stands for one file.
TEST(AllocationFailure, EveryFileOfAParallelRunIsReportedOrOutOfMemory) {
    std::vector<std::uint8_t> cut = testpe::sample_image(false).build().data();
    cut.resize(0x800 + 8);
    const std::vector<std::string> paths = {
        write_file("memory-a.dll", testpe::sample_image(true).build().data()),
        write_file("memory-b.dll", testpe::sample_image(false).build().data()),
        write_file("memory-cut.dll", cut),
        write_file("memory-d.dll", testpe::sample_image(true).build().data()),
    };
    bool reached = false;
    const ParallelRun clean = report(paths, 0, reached);
    ASSERT_EQ(clean.status, 1);                    // the cut file
    std::vector<std::string> whole(paths.size());  // each file's part of the output, heading and all
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::size_t start = clean.out.find("==> " + paths[i] + " <==\n");
        const std::size_t end = i + 1 < paths.size() ? clean.out.find("\n==> " + paths[i + 1]) : clean.out.size();
        ASSERT_NE(start, std::string::npos);
        whole[i] = clean.out.substr(start, end - start);
    }

    long nth = 1;
    long out_of_memory_runs = 0;
    for (; nth < most_allocations; ++nth) {
        const ParallelRun run = report(paths, nth, reached);
        SCOPED_TRACE(nth);
        if (run.threw) {
            // Before the first file began: nothing written.
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "");
        } else if (run.err == clean.err) {
            EXPECT_EQ(run.out, clean.out);
            EXPECT_EQ(run.status, clean.status);
        } else {
            ++out_of_memory_runs;
            EXPECT_EQ(run.status, 1);
            std::set<std::string> out_of_memory;
            std::size_t unnamed = 0;
            for (std::size_t at = 0, end; at < run.err.size(); at = end + 1) {
                end = run.err.find('\n', at);
                const std::string line = run.err.substr(at, end - at);
                if (line == "error: out of memory") {
                    ++unnamed;
                    continue;
                }
                bool known = clean.err.find(line + "\n") != std::string::npos;
                for (const std::string& path : paths) {
                    if (line == "error: '" + path + "': out of memory") {
                        out_of_memory.insert(path);
                        known = true;
                    }
                }
                EXPECT_TRUE(known) << line;
            }
            std::size_t complete = 0;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                if (run.out.find(whole[i]) != std::string::npos) {
                    ++complete;
                } else {
                    EXPECT_TRUE(out_of_memory.count(paths[i]) != 0 || unnamed > 0) << paths[i] << " is cut short";
                }
            }
            EXPECT_GE(complete + out_of_memory.size() + unnamed, paths.size());
        }
        if (!reached) break;
    }
    EXPECT_LT(nth, most_allocations);
    EXPECT_GT(out_of_memory_runs, 0);
}

}  // namespace
}  // namespace quillon
