// A file that shrinks while it is being inspected: the report stops with one
// message and status 1, and the lines printed before it stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/adversarial.h"
#include "support/run_process.h"

namespace testpe {
namespace {

std::string drain(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

TEST(Truncation, ShrinkingFileEndsTheReportWithItsMessage) {
    if (runs_under_runner()) GTEST_SKIP() << "mapping a file is the native build's way of loading";
    AdversarialSpec spec;
    spec.sections = 3;
    spec.imports = 20000;  // far more output than a pipe holds
    const Bytes bytes = adversarial_image(spec).build();
    const std::string path = write_temp_file("shrinking.dll", bytes.data());
    const RunResult whole = run_quillon({path});
    ASSERT_EQ(whole.status, 0);

    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        execl(quillon_path().c_str(), quillon_path().c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);

    // Wait until the report fills the pipe and the program blocks on it, part
    // way through the import tables; then cut the file in half under it.
    int queued = 0, steady = 0;
    for (int i = 0; i < 500 && steady < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int now = 0;
        ioctl(out[0], FIONREAD, &now);
        steady = now == queued && now > 0 ? steady + 1 : 0;
        queued = now;
    }
    ASSERT_GT(queued, 0);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes.size() / 2)), 0);

    const std::string printed = drain(out[0]);
    const std::string message = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    close(err[0]);

    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(message, "error: '" + path + "' was truncated while it was read\n");
    // What was printed before the cut is all there, and the report stopped
    // short of its end, after a whole line.
    ASSERT_GE(printed.size(), static_cast<std::size_t>(queued));
    EXPECT_EQ(printed.substr(0, static_cast<std::size_t>(queued)), whole.out.substr(0, static_cast<std::size_t>(queued)));
    EXPECT_LT(printed.size(), whole.out.size());
    EXPECT_EQ(printed.back(), '\n');
}

}  // namespace
}  // namespace testpe
