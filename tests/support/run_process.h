// Runs the built quillon as a child process and captures everything it does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testpe {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;                    // exit status, or 128 + signal number
    std::uint64_t peak_memory_kib = 0;  // the child's largest resident set
};

// Environment changes for the child: a value sets the variable, nullopt
// removes it. NO_COLOR is removed unless it is named here.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct RunSpec {
    std::vector<std::string> args;     // after argv[0]
    std::optional<std::string> argv0;  // default: the binary's path
    EnvChanges env;
    std::optional<std::string> stdin_data;  // fed through a pipe when set
    // Run as the user and group nobody, with no supplementary groups (the
    // test itself runs as root), so that permissions apply.
    bool unprivileged = false;
};

// The user and group ID of nobody.
constexpr unsigned unprivileged_id = 65534;

// The program under test: $QUILLON_BIN, else the one this build made. It runs
// under $QUILLON_RUNNER when that is set (words split at spaces, such as
// "wine" for the Windows build); output is then compared with the Windows
// "\r\n" line ends folded to "\n".
std::string quillon_path();
std::vector<std::string> quillon_runner();
bool runs_under_runner();

// The name the program sees as argv[0]: its path, or the Windows form of it
// ("Z:\\work\\quillon.exe") under Wine.
std::string program_name_seen();

// The command line that starts quillon with `args`, runner first.
std::vector<std::string> quillon_command(const std::vector<std::string>& args);

// Both end when the child has exited and both of its outputs have reached
// their end; a process the child left behind in its process group is ended.
// (Under Wine, start a persistent server and Wine's services before the
// tests, as scripts/wine-session.sh does: services that a test's program
// starts leave its group and hold its pipes until they end.)
RunResult run_quillon(const RunSpec& spec);
// Runs another program (found on PATH when `program` has no slash).
RunResult run_program(const std::string& program, const RunSpec& spec);
inline RunResult run_quillon(std::vector<std::string> args) {
    return run_quillon(RunSpec{std::move(args), std::nullopt, {}, std::nullopt});
}

// A directory of this test process's own, removed when it ends.
std::string scratch_directory();

// Writes `bytes` to a fresh file in the test's scratch directory; returns its path.
std::string write_temp_file(const std::string& name, const std::vector<std::uint8_t>& bytes);

}  // namespace testpe
