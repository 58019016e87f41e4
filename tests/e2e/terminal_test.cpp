// Automatic colour on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <regex>

#include "e2e/expect.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

// Wine draws its console on the terminal itself: it hides and shows the
// cursor around every character and moves over blanks instead of writing
// them. Folding that back leaves the bytes the program wrote.
std::string without_wine_console_drawing(std::string text) {
    text = std::regex_replace(text, std::regex("\x1b\\[\\?25[lh]"), "");
    std::string out;
    static const std::regex skip("^\x1b\\[K\x1b\\[(\\d+)C");
    for (std::size_t i = 0; i < text.size();) {
        std::smatch m;
        const std::string rest = text.substr(i, 16);
        if (std::regex_search(rest, m, skip)) {
            out.append(std::stoul(m[1]), ' ');
            i += static_cast<std::size_t>(m.length(0));
        } else if (text.compare(i, 2, "\r\n") == 0) {
            out += '\n';
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

struct TerminalRun {
    std::string output;  // everything the terminal received, stdout and stderr
    int status = -1;
};

// Runs `command` with its standard streams on the slave side of a new
// pseudo-terminal in raw mode (so "\n" arrives as it was written).
TerminalRun run_command_on_terminal(std::vector<std::string> strings, const EnvChanges& env) {
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    termios raw{};
    cfmakeraw(&raw);
    // Wide enough that no report line wraps, escape bytes counted.
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 250;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &raw, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        unsetenv("NO_COLOR");
        // A terminal that understands colour, whatever TERM the suite runs under.
        setenv("TERM", "xterm", 1);
        for (const auto& [key, value] : env) {
            if (value)
                setenv(key.c_str(), value->c_str(), 1);
            else
                unsetenv(key.c_str());
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed the slave side
        }
    }
    close(master);
    if (runs_under_runner()) run.output = without_wine_console_drawing(run.output);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TerminalRun run_on_terminal(const std::vector<std::string>& args, const EnvChanges& env) {
    return run_command_on_terminal(quillon_command(args), env);
}

class AutomaticColour : public testing::Test {
protected:
    void SetUp() override {
        path_ = write_temp_file("terminal.dll", sample_image(true).build().data());
        const RunResult plain_run = run_quillon({"--color", "never", path_});
        const RunResult colour_run = run_quillon({"--color", "always", path_});
        ASSERT_EQ(plain_run.status, 0);
        plain_ = plain_run.out;
        coloured_ = colour_run.out;
        ASSERT_NE(plain_, coloured_);
    }
    std::string path_, plain_, coloured_;
};

TEST_F(AutomaticColour, FollowsTheTerminalAndNoColor) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        EnvChanges env;
        bool coloured;
    };
    const Case cases[] = {
        {"terminal, NO_COLOR unset", {path_}, {}, true},
        {"explicit auto", {"--color=auto", path_}, {}, true},
        {"NO_COLOR=1", {path_}, {{"NO_COLOR", "1"}}, false},
        {"NO_COLOR=0 is non-empty too", {path_}, {{"NO_COLOR", "0"}}, false},
        {"NO_COLOR empty counts as unset", {path_}, {{"NO_COLOR", ""}}, true},
        {"never on a terminal", {"--color", "never", path_}, {}, false},
        {"always beats NO_COLOR", {"--color", "always", path_}, {{"NO_COLOR", "1"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TerminalRun run = run_on_terminal(c.args, c.env);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.coloured ? coloured_ : plain_);
    }
}

TEST_F(AutomaticColour, OffOnADumbTerminal) {
    struct Case {
        std::vector<std::string> args;
        std::string term;
        bool coloured;
    };
    const Case cases[] = {
        {{path_}, "dumb", false},
        {{"--color=auto", path_}, "dumb", false},
        {{path_}, "xterm", true},
        {{path_}, "dumber", true},  // only the exact word counts
        {{"--color", "always", path_}, "dumb", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " TERM=" + c.term);
        const TerminalRun run = run_on_terminal(c.args, {{"TERM", c.term}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.coloured ? coloured_ : plain_);
    }
    EXPECT_EQ(plain_.find('\x1b'), std::string::npos);
}

TEST_F(AutomaticColour, Utf8NamesReachTheTerminalAsWritten) {
    // A console reads bytes in its own code page unless told otherwise; these
    // names must arrive as the same UTF-8 they are in the file.
    ExportDirectory exports;
    exports.NumberOfFunctions = 2;
    exports.names = {{"caf\xc3\xa9_\xce\xa9", 0}, {"\xe6\x97\xa5\xe6\x9c\xac", 1}};  // café_Ω, 日本
    Image image;
    image.add_section(".\xc3\xa9\xce\xa9", 0x1000, export_section(0x1000, exports), rdata_characteristics);  // .éΩ
    image.export_rva = 0x1000;
    const std::string path = write_temp_file("utf8-names.dll", image.build().data());

    const RunResult piped = run_quillon({"--color", "always", path});
    ASSERT_EQ(piped.status, 0) << piped.err;
    for (const char* expected :
         {"  {Y}.\xc3\xa9\xce\xa9", "{G}caf\xc3\xa9_\xce\xa9{R}\n", "{G}\xe6\x97\xa5\xe6\x9c\xac{R}\n"}) {
        EXPECT_NE(piped.out.find(render(expected, true)), std::string::npos) << expected << "\n" << piped.out;
    }
    const TerminalRun run = run_on_terminal({path}, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, piped.out);
}

TEST_F(AutomaticColour, ConsoleCodePageIsRestoredAfterTheRun) {
    if (!runs_under_runner()) GTEST_SKIP() << "console code pages are Windows's";
#ifndef QUILLON_CODE_PAGE_PROBE
    FAIL() << "built without the code page probe: install g++-mingw-w64-x86-64";
#else
    // The console is the shell's: the run switches its output code page to
    // UTF-8, and after a complete run and after a failed one it must be back
    // to what it was.
    std::string probe = "Z:" QUILLON_CODE_PAGE_PROBE;
    std::replace(probe.begin(), probe.end(), '/', '\\');
    const std::string quillon = program_name_seen();
    std::vector<std::string> command = quillon_runner();
    command.insert(command.end(), {"cmd", "/c",
                                   probe + " & " + quillon + " --color never " + path_ + " & " + probe + " & " +
                                       quillon + " missing.dll & " + probe});
    const TerminalRun run = run_command_on_terminal(command, {});
    const std::string before = run.output.substr(0, run.output.find('\n') + 1);
    ASSERT_TRUE(before.starts_with("output code page ")) << run.output;
    ASSERT_NE(before, "output code page 65001\n") << "the console must not start in UTF-8";
    EXPECT_EQ(run.output,
              before + plain_ + before + "error: cannot open 'missing.dll'\n  no such file or folder\n" + before);
#endif
}

TEST_F(AutomaticColour, OffWhenStandardOutputIsAPipe) {
    // NO_COLOR is not even looked at: unset, empty or set, a pipe gets no colour.
    for (const char* value : {"", "1"}) {
        const RunResult r = run_quillon(RunSpec{{path_}, std::nullopt, {{"NO_COLOR", value}}, std::nullopt});
        EXPECT_EQ(r.out, plain_);
    }
    EXPECT_EQ(run_quillon({path_}).out, plain_);
    EXPECT_EQ(plain_.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace testpe
