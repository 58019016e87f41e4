#include "support/run_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace testpe {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

std::vector<std::string> child_environment(const EnvChanges& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item = *entry;
        const std::string key = item.substr(0, item.find('='));
        if (key == "NO_COLOR" || changes.count(key) != 0) continue;
        env.push_back(item);
    }
    for (const auto& [key, value] : changes) {
        if (value) env.push_back(key + "=" + *value);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::string quillon_path() {
    if (const char* configured = std::getenv("QUILLON_BIN"); configured && *configured) return configured;
    return QUILLON_BINARY;
}

std::vector<std::string> quillon_runner() {
    std::vector<std::string> words;
    const char* runner = std::getenv("QUILLON_RUNNER");
    std::string word;
    for (const char* c = runner ? runner : "";; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    return words;
}

bool runs_under_runner() { return !quillon_runner().empty(); }

std::string program_name_seen() {
    if (!runs_under_runner()) return quillon_path();
    std::string windows = "Z:" + std::filesystem::absolute(quillon_path()).string();
    for (char& c : windows) {
        if (c == '/') c = '\\';
    }
    return windows;
}

std::vector<std::string> quillon_command(const std::vector<std::string>& args) {
    std::vector<std::string> command = quillon_runner();
    command.push_back(quillon_path());
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

namespace {

std::string fold_line_ends(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        folded += text[i];
    }
    return folded;
}

}  // namespace

RunResult run_quillon(const RunSpec& spec) {
    if (!runs_under_runner()) return run_program(quillon_path(), spec);
    const std::vector<std::string> command = quillon_command(spec.args);
    RunSpec wrapped = spec;
    wrapped.args.assign(command.begin() + 1, command.end());
    wrapped.argv0.reset();
    RunResult result = run_program(command.front(), wrapped);
    result.out = fold_line_ends(result.out);
    result.err = fold_line_ends(result.err);
    return result;
}

namespace {

// A descriptor that is readable once the child has exited; -1 where the
// kernel has no pidfd_open (before Linux 5.3).
int exit_notice(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// With QUILLON_TEST_RUN_LOG set (scripts/soak.sh sets it), one line per run
// is added to that file: what ran, its status, how much it wrote, and the
// start of its standard error. What a failed soak run did is then known.
void log_run(const std::vector<std::string>& argv, const RunResult& result) {
    const char* log_path = std::getenv("QUILLON_TEST_RUN_LOG");
    if (log_path == nullptr || *log_path == '\0') return;
    std::string line = std::to_string(getpid()) + ":";
    for (const std::string& word : argv) line += " " + word;
    line += " -> status " + std::to_string(result.status) + ", " + std::to_string(result.out.size()) + " bytes out, " +
            std::to_string(result.err.size()) + " bytes err";
    if (!result.err.empty()) {
        line += ": ";
        for (const char c : result.err.substr(0, 400)) {
            line += (c == '\n') ? std::string("\\n") : std::string(1, c);
        }
    }
    line += "\n";
    std::ofstream(log_path, std::ios::app) << line;
}

// In the child, before exec: the identity of an ordinary user (nobody), for
// tests of what root would be let through.
void drop_privileges() {
    if (setgroups(0, nullptr) != 0 || setgid(unprivileged_id) != 0 || setuid(unprivileged_id) != 0) _exit(126);
}

}  // namespace

RunResult run_program(const std::string& binary, const RunSpec& spec) {
    std::vector<std::string> argv_strings{spec.argv0.value_or(binary)};
    argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> env_strings = child_environment(spec.env);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);

    int out_pipe[2], err_pipe[2], in_pipe[2];
    check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
    check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
    check(pipe2(in_pipe, O_CLOEXEC) == 0, "pipe");

    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        // A process group of its own, so that what it leaves behind can be
        // told from the rest of the machine and ended.
        setpgid(0, 0);
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        // This process ignores SIGPIPE for its own writes; the child starts
        // with the default, as it would from a shell.
        signal(SIGPIPE, SIG_DFL);
        if (spec.unprivileged) drop_privileges();
        environ = envp.data();
        execvp(binary.c_str(), argv.data());
        _exit(127);
    }
    setpgid(pid, pid);  // as the child does: whichever runs first
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Feed stdin and drain both outputs together, so no pipe can fill up and
    // stall the child. The output ends at end of file on both pipes, never
    // after a quiet spell, which a loaded machine can stretch at any point.
    RunResult result;
    const std::string input = spec.stdin_data.value_or("");
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (!spec.stdin_data) {
        close(in_fd);
        in_fd = -1;
    }
    signal(SIGPIPE, SIG_IGN);
    int outputs[2] = {out_pipe[0], err_pipe[0]};
    int exit_fd = exit_notice(pid);
    bool reaped = false;
    int wait_status = 0;
    rusage usage{};
    while (outputs[0] >= 0 || outputs[1] >= 0 || in_fd >= 0) {
        pollfd fds[4] = {{outputs[0], POLLIN, 0}, {outputs[1], POLLIN, 0}, {in_fd, POLLOUT, 0}, {exit_fd, POLLIN, 0}};
        const int ready = poll(fds, 4, -1);
        if (ready < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                outputs[i] = -1;
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = write(in_fd, input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (put <= 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        if (exit_fd >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
            // The child is gone, and every byte it wrote is in the pipes. A
            // process it started in its group and left running (a service
            // Wine starts on demand, say) would hold the pipes open for
            // ever: it is ended, and the pipes then reach their end.
            check(wait4(pid, &wait_status, 0, &usage) == pid, "wait4");
            reaped = true;
            kill(-pid, SIGKILL);
            close(exit_fd);
            exit_fd = -1;
            if (in_fd >= 0) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (exit_fd >= 0) close(exit_fd);
    if (!reaped) check(wait4(pid, &wait_status, 0, &usage) == pid, "wait4");
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.peak_memory_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
    log_run(argv_strings, result);
    return result;
}

namespace {

// One scratch directory per test process, removed when that process ends
// (and only by it: death tests fork children that also run exit handlers).
struct ScratchDirectory {
    std::string path;
    pid_t owner = getpid();
    ScratchDirectory() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/quillon-test-XXXXXX";
        check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        path = pattern;
    }
    ~ScratchDirectory() {
        if (getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string scratch_directory() {
    static ScratchDirectory directory;
    return directory.path;
}

namespace {

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string write_temp_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = scratch_directory() + "/" + name;
    write_file(path, bytes);
    // A copy of every image the suite builds, for the check of their JSON.
    const char* archive = std::getenv("QUILLON_IMAGE_ARCHIVE");
    if (archive != nullptr && *archive != '\0' && bytes.size() <= 4 * 1024 * 1024) {
        static unsigned count = 0;
        write_file(std::string(archive) + "/" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".img",
                   bytes);
    }
    return path;
}

}  // namespace testpe
