#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace quillon {
namespace {

Options parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quillon");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(args.size()), argv.data());
}

std::optional<std::string> first_path(const Options& o) {
    if (o.paths.empty()) return std::nullopt;
    return o.paths.front();
}

// What the driver does with the parse: usage, or a run with these settings.
struct Expected {
    bool usage;
    std::optional<std::string> path;
    bool summary;
    ColorMode color;
};

struct ParseCase {
    std::vector<std::string> args;
    Expected expected;
};

constexpr ColorMode Auto = ColorMode::Auto;
constexpr ColorMode Always = ColorMode::Always;
constexpr ColorMode Never = ColorMode::Never;

TEST(ParseCommandLine, OptionsAndPathInAnyOrder) {
    const ParseCase cases[] = {
        {{}, {true, std::nullopt, false, Auto}},
        {{"a.dll"}, {false, "a.dll", false, Auto}},
        {{"--summary"}, {true, std::nullopt, true, Auto}},
        {{"--color", "never"}, {true, std::nullopt, false, Never}},
        {{"-s", "a.dll"}, {false, "a.dll", true, Auto}},
        {{"a.dll", "-s"}, {false, "a.dll", true, Auto}},
        {{"a.dll", "--summary", "-s", "--summary"}, {false, "a.dll", true, Auto}},
        {{"a.dll", "b.dll"}, {false, "a.dll", false, Auto}},  // the second is dropped
        {{"--color", "always", "a.dll"}, {false, "a.dll", false, Always}},
        {{"a.dll", "--color=never"}, {false, "a.dll", false, Never}},
        {{"--color=auto", "a.dll"}, {false, "a.dll", false, Auto}},
        {{"--color", "never", "--color", "always", "a.dll"}, {false, "a.dll", false, Always}},
        {{"--color", "-s", "a.dll"}, {true, "a.dll", false, Auto}},  // "-s" is the value
    };
    for (const ParseCase& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        const Options o = parse(c.args);
        EXPECT_EQ(o.paths.empty() || o.malformed, c.expected.usage);
        EXPECT_EQ(first_path(o), c.expected.path);
        EXPECT_EQ(o.summary, c.expected.summary);
        EXPECT_EQ(o.color_mode, c.expected.color);
    }
}

TEST(ParseCommandLine, MalformedColourOptionsGiveUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"a.dll", "--color"},                       // no value left
        {"--color", "a.dll"},                       // the path is taken as the value
        {"--color=", "a.dll"},                      // empty value
        {"--color=NEVER", "a.dll"},                 // case matters
        {"--color=always2", "a.dll"},
        {"--color", "always", "--color", "x", "a.dll"},  // a valid value before does not help
        {"--color=bad", "--color=never", "a.dll"},  // nor one after
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        EXPECT_TRUE(parse(args).malformed);
    }
}

TEST(ParseCommandLine, UnknownWordsAreTakenAsThePath) {
    for (const std::string word : {"-h", "--help", "-", "--", "", "-S", "-sx", "--summaryx",
                                   "--Summary", "--colour", "-color=never"}) {
        SCOPED_TRACE("[" + word + "]");
        const Options o = parse({word, "a.dll"});
        EXPECT_FALSE(o.malformed);
        EXPECT_FALSE(o.summary);
        EXPECT_EQ(first_path(o), word);
    }
}

TEST(ProgramName, IsArgvZeroOrTheToolsName) {
    const char* argv[] = {"/usr/local/bin/quillon", nullptr};
    EXPECT_STREQ(program_name(1, argv), "/usr/local/bin/quillon");
    const char* empty[] = {nullptr};
    EXPECT_STREQ(program_name(0, empty), "quillon");
}

}  // namespace
}  // namespace quillon
