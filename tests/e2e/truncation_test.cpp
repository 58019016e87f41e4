// A file that changes while it is being inspected: the report stops with one
// message and status 1, and the lines printed before it stay. Each test lets
// the report fill a pipe and block part-way through the import tables, then
// changes the file under it, then lets it go on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "e2e/expect.h"
#include "support/adversarial.h"
#include "support/hostile_images.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

std::string drain(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

struct BlockedRun {
    RunResult result;
    std::size_t queued = 0;  // bytes in the pipe when the file was changed
};

// Whether a thread of the child sleeps in write(2): the one that writes the
// report reads nothing of its file then. (A full pipe alone does not say it:
// the child may still be filling its output buffer from the file.) Where the
// system does not tell, the full pipe has to do.
bool blocked_in_write(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    std::filesystem::directory_iterator threads(tasks, error);
    if (error) return true;
    for (const std::filesystem::directory_entry& thread : threads) {
        std::ifstream syscall(thread.path() / "syscall");
        long number = -1;
        if (syscall >> number && number == SYS_write) return true;  // "running" reads as no number
    }
    return false;
}

// Waits until the child's output pipe is full and the child blocks writing
// to it: the report cannot have passed the bytes in the pipe and one buffer
// more, and reads nothing until the pipe is drained. Yields the bytes in the
// pipe; short of full only when the child ended first. Looks again every
// millisecond: how long the child takes to get there does not matter.
int wait_for_full_pipe(pid_t pid, int read_end) {
    const int capacity = fcntl(read_end, F_GETPIPE_SZ);
    if (capacity <= 0) throw std::runtime_error("F_GETPIPE_SZ");
    for (;;) {
        int queued = 0;
        ioctl(read_end, FIONREAD, &queued);
        if (queued >= capacity && blocked_in_write(pid)) return queued;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return queued;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What SIGBUS is when quillon starts, for a test that sends it one.
enum class BusErrors {
    AsTheSuiteHasThem,
    Default,  // nobody's handler (not even the sanitizer's)
    Ignored,  // as a parent can leave it
};

// Runs quillon with `args` until it blocks on its full output pipe, calls
// `change` with its process ID, then reads everything to the end.
BlockedRun run_changing(const std::vector<std::string>& args, const std::function<void(pid_t)>& change,
                        BusErrors bus_errors = BusErrors::AsTheSuiteHasThem) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        if (bus_errors != BusErrors::AsTheSuiteHasThem) {
            // AddressSanitizer would put a handler of its own in place of what
            // the test sets.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan != nullptr ? asan : "") + ":handle_sigbus=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        if (bus_errors == BusErrors::Ignored) signal(SIGBUS, SIG_IGN);
        const rlimit no_core{0, 0};  // a test that ends it by a signal leaves nothing behind
        setrlimit(RLIMIT_CORE, &no_core);
        const std::string program = quillon_path();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);

    const int queued = wait_for_full_pipe(pid, out[0]);
    change(pid);

    BlockedRun run;
    run.queued = static_cast<std::size_t>(queued);
    run.result.out = drain(out[0]);
    run.result.err = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    close(err[0]);
    run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

BlockedRun run_changing(const std::vector<std::string>& args, const std::function<void()>& change) {
    return run_changing(args, [&](pid_t) { change(); });
}

BlockedRun run_changing(const std::string& path, const std::function<void()>& change) {
    return run_changing(std::vector<std::string>{path}, change);
}

std::string truncated_message(const std::string& path) {
    return "error: '" + path + "' was truncated while it was read\n";
}
std::string changed_message(const std::string& path) { return "error: '" + path + "' was changed while it was read\n"; }

void cut_to(const std::string& path, std::uint64_t size) {
    if (truncate(path.c_str(), static_cast<off_t>(size)) != 0) throw std::runtime_error("truncate");
}

// An image with far more import lines than a pipe holds, and a tail of
// overlay that the report never reads.
Bytes long_report_image(std::uint64_t overlay) {
    AdversarialSpec spec;
    spec.sections = 3;
    spec.imports = 20000;
    spec.overlay = overlay;
    return adversarial_image(spec).build();
}

TEST(Truncation, APageThatVanishesStopsTheReportBeforeItsLine) {
    if (runs_under_runner()) GTEST_SKIP() << "mapping a file is the native build's way of loading";
    const Bytes bytes = long_report_image(0);
    const std::string path = write_temp_file("shrinking.dll", bytes.data());
    const RunResult whole = run_quillon({path});
    ASSERT_EQ(whole.status, 0);

    // At a page: bytes past a new end inside its last page read as zeros
    // without a fault, and only the check at the end sees them.
    const BlockedRun run = run_changing(path, [&] { cut_to(path, bytes.size() / 2 / 4096 * 4096); });
    ASSERT_GT(run.queued, 0u);
    EXPECT_EQ(run.result.err, truncated_message(path));
    EXPECT_EQ(run.result.status, 1);
    // What was printed before the cut is all there, nothing made from the
    // vanished bytes follows it, and the report stopped after a whole line.
    const std::string& printed = run.result.out;
    ASSERT_GE(printed.size(), run.queued);
    EXPECT_LT(printed.size(), whole.out.size());
    EXPECT_TRUE(printed == whole.out.substr(0, printed.size()))
        << "lines not in the report, from byte "
        << std::mismatch(printed.begin(), printed.end(), whole.out.begin()).first - printed.begin();
    EXPECT_EQ(printed.back(), '\n');
}

// Changes that no read of the report can see: only the check after the last
// line finds them. The report itself comes out whole.
TEST(Truncation, ChangesThatNoReadSeesAreFoundAtTheEnd) {
    if (runs_under_runner()) GTEST_SKIP() << "mapping a file is the native build's way of loading";
    const Bytes bytes = long_report_image(64 * 1024);
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        bool truncated;  // otherwise changed
    };
    const Case cases[] = {
        {"the unread tail cut off", [&](const std::string& p) { cut_to(p, bytes.size() - 100); }, true},
        {"cut and written again in place, byte for byte",
         [&](const std::string& p) {
             cut_to(p, 0);
             std::FILE* f = std::fopen(p.c_str(), "r+b");
             std::fwrite(bytes.data().data(), 1, bytes.size(), f);
             std::fclose(f);
         },
         false},
        {"grown at its end",
         [&](const std::string& p) {
             std::FILE* f = std::fopen(p.c_str(), "ab");
             std::fputs("more", f);
             std::fclose(f);
         },
         false},
        {"another file renamed over it",
         [&](const std::string& p) {
             const std::string other = write_temp_file("replacement.dll", bytes.data());
             std::rename(other.c_str(), p.c_str());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_temp_file("changing.dll", bytes.data());
        const RunResult whole = run_quillon({path});
        ASSERT_EQ(whole.status, 0);
        const BlockedRun run = run_changing(path, [&] { c.change(path); });
        ASSERT_GT(run.queued, 0u);
        EXPECT_TRUE(run.result.out == whole.out) << run.result.out.size() << " bytes of " << whole.out.size();
        EXPECT_EQ(run.result.err, c.truncated ? truncated_message(path) : changed_message(path));
        EXPECT_EQ(run.result.status, 1);
    }
}

// A failure that the file's bytes led to says nothing once they vanished:
// the list that the cut shortens ends in zeros without another line, and the
// offset error that follows is reported as the truncation it comes from.
TEST(Truncation, AFailureAfterAVanishedPageIsReportedAsTheTruncation) {
    if (runs_under_runner()) GTEST_SKIP() << "mapping a file is the native build's way of loading";
    Image image = overlapping_imports(1, 40000);  // one list of 40,000 entries
    // An export directory whose address maps far past the end of the file.
    image.add_section(".edata", 0x100000, {1}, rdata_characteristics).VirtualSize = 0x100000;
    image.export_rva = 0x1F0000;
    const Bytes bytes = image.build();
    const std::string path = write_temp_file("cut-list.dll", bytes.data());
    const RunResult whole = run_quillon({path});
    ASSERT_EQ(whole.status, 1);
    ASSERT_EQ(whole.err.rfind("error: offset 0x", 0), 0u) << whole.err;

    // Cut well into the list, at a page, far behind the lines already built.
    const BlockedRun run = run_changing(path, [&] { cut_to(path, bytes.size() / 4096 * 4096 - 16 * 4096); });
    ASSERT_GT(run.queued, 0u);
    EXPECT_EQ(run.result.err, truncated_message(path));
    EXPECT_EQ(run.result.status, 1);
    EXPECT_LT(run.result.out.size(), whole.out.size());
    EXPECT_TRUE(run.result.out == whole.out.substr(0, run.result.out.size()));
}

// The digests of --hashes read the whole file after the last table: a tail
// that vanishes meanwhile gives the truncation message, never digests of the
// zeros it reads as, and the report before the block stays whole. The file
// is large enough for the digests to run on threads of their own: the fault
// comes on one of those.
TEST(Truncation, AFileCutWhileItIsHashedGivesNoDigests) {
    if (runs_under_runner()) GTEST_SKIP() << "mapping a file is the native build's way of loading";
    const Bytes bytes = long_report_image(8 << 20);
    const std::string path = write_temp_file("hashed.dll", bytes.data());
    const RunResult report = run_quillon({path});
    ASSERT_EQ(report.status, 0);
    const RunResult hashed = run_quillon({"--hashes", path});
    ASSERT_EQ(hashed.status, 0);
    ASSERT_EQ(hashed.out.rfind(report.out, 0), 0u);

    // The overlay, which only the digests read, cut at a page.
    const BlockedRun run =
        run_changing({"--hashes", path}, [&] { cut_to(path, (bytes.size() - (8 << 20)) / 4096 * 4096 + 4096); });
    ASSERT_GT(run.queued, 0u);
    EXPECT_EQ(run.result.err, truncated_message(path));
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(run.result.out == report.out) << run.result.out.size() << " bytes of " << report.out.size();
}

// Several files mapped at once by several threads: the one cut under the
// report stops with the truncation, and the others come out whole, each
// under its heading.
TEST(Truncation, OneOfSeveralFilesCutDuringAParallelRun) {
    if (runs_under_runner()) GTEST_SKIP() << "mapping a file is the native build's way of loading";
    const Bytes bytes = long_report_image(0);
    const std::string small = write_temp_file("small.dll", sample_image(true).build().data());
    const std::string cut = write_temp_file("cut-while-parallel.dll", bytes.data());
    const std::string other = write_temp_file("other-long.dll", bytes.data());
    const RunResult small_alone = run_quillon({small});
    const RunResult whole = run_quillon({cut});
    ASSERT_EQ(whole.status, 0);

    // The first report, at the head of the order, fills the pipe while the
    // threads behind it report the others.
    const BlockedRun run =
        run_changing({"-j", "4", cut, other, small, other}, [&] { cut_to(cut, bytes.size() / 2 / 4096 * 4096); });
    ASSERT_GT(run.queued, 0u);
    EXPECT_EQ(run.result.err, truncated_message(cut));
    EXPECT_EQ(run.result.status, 1);

    const std::string& out = run.result.out;
    const std::string before = "==> " + cut + " <==\n";
    const std::string after_mark = "\n==> " + other + " <==\n";
    const std::string after =
        after_mark + whole.out + "\n==> " + small + " <==\n" + small_alone.out + after_mark + whole.out;
    ASSERT_EQ(out.substr(0, before.size()), before);
    const std::size_t rest = out.find(after_mark);
    ASSERT_NE(rest, std::string::npos);
    EXPECT_TRUE(out.substr(rest) == after) << "the reports after the cut one are not whole";
    // The cut report: a beginning of the whole one, ending after a whole line.
    const std::string printed = out.substr(before.size(), rest - before.size());
    EXPECT_LT(printed.size(), whole.out.size());
    EXPECT_TRUE(printed == whole.out.substr(0, printed.size()));
    EXPECT_EQ(printed.back(), '\n');
}

// A SIGBUS sent to the process (kill -BUS), while it watches its mapping,
// does what it does to a process without the watch: ignored, when the
// parent left it ignored, and the watch still catches a page that vanishes
// afterwards; otherwise it ends the process. Neither cuts the blocked write
// short, nor leaves the process going on unwatched.
TEST(Truncation, ASignalSentFromOutsideDoesWhatItWouldWithoutTheWatch) {
    if (runs_under_runner()) GTEST_SKIP() << "POSIX signals; the native build covers them";
    const Bytes bytes = long_report_image(0);
    const std::string path = write_temp_file("signalled.dll", bytes.data());
    const RunResult whole = run_quillon({path});
    ASSERT_EQ(whole.status, 0);

    const BlockedRun ignored = run_changing(
        {path},
        [&](pid_t pid) {
            kill(pid, SIGBUS);
            cut_to(path, bytes.size() / 2 / 4096 * 4096);
        },
        BusErrors::Ignored);
    EXPECT_EQ(ignored.result.err, truncated_message(path));
    EXPECT_EQ(ignored.result.status, 1);
    EXPECT_LT(ignored.result.out.size(), whole.out.size());
    EXPECT_TRUE(ignored.result.out == whole.out.substr(0, ignored.result.out.size()));

    write_temp_file("signalled.dll", bytes.data());
    const BlockedRun by_default = run_changing(
        {path}, [&](pid_t pid) { kill(pid, SIGBUS); }, BusErrors::Default);
    EXPECT_EQ(by_default.result.err, "");
    EXPECT_EQ(by_default.result.status, 128 + SIGBUS);
}

}  // namespace
}  // namespace testpe
