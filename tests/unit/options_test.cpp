/*
 * Runs the command line parser over lists of words and compares the resulting Options, then checks
 * the usage line and help text. One helper turns words into argc and argv, and the tests of parses
 * go through it. The earlier tests spell out words and results by hand. The later ones walk
 * option_table() and derive the expected result from each row's own flag or setter, so a new row
 * is exercised there without a new case. What those setters accept and store is in turn pinned by
 * literal values, because a derived expectation would follow a wrong setter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/option_table.h"
#include "cli/options.h"

namespace quillon {
namespace {

// Builds what main() would receive: parse({"-s"}) passes argc 2 and three pointers, "quillon",
// "-s" and the closing null. The pointers lead into args, which is gone on return, so the tests
// hold only if Options keeps no pointer into argv.
Options parse(std::vector<std::string> args) {
    // The program's name goes in before any c_str() is taken: inserting at the front moves the
    // strings and would leave earlier pointers dangling.
    args.insert(args.begin(), "quillon");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // The count comes from args, not argv, so that the closing null is not counted as an argument.
    return parse_command_line(static_cast<int>(args.size()), argv.data());
}

// Brackets keep empty words and stray spaces visible in a failure's trace: {"--color", " never"}
// becomes "[--color][ never]".
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += "[" + a + "]";
    return text;
}

constexpr ColorMode Auto = ColorMode::Auto;
constexpr ColorMode Always = ColorMode::Always;
constexpr ColorMode Never = ColorMode::Never;

// Every field of the parse, so that a word setting something it should not is
// caught too.
struct Expected {
    // The cases set these members by designated initializers, which C++ requires in declaration
    // order; moving a member breaks cases that name it out of turn. A member left out keeps its
    // default, so {} stands for a parse that found nothing.
    std::vector<std::string> paths;
    bool summary = false;
    bool json = false;
    bool help = false;
    bool version = false;
    ColorMode color = Auto;
    // Set beside the other members rather than instead of them: parsing goes on after a bad value,
    // and the paths and flags found are still compared.
    bool malformed = false;
};

struct ParseCase {
    std::vector<std::string> args;
    Expected expected;
};

// The checks are EXPECT_ and not ASSERT_, so one run shows each compared field that differs, under
// a trace naming the arguments.
void expect_parse(const ParseCase& c) {
    SCOPED_TRACE(joined(c.args));
    const Options o = parse(c.args);
    EXPECT_EQ(o.paths, c.expected.paths);
    EXPECT_EQ(o.summary, c.expected.summary);
    EXPECT_EQ(o.json, c.expected.json);
    EXPECT_EQ(o.help, c.expected.help);
    EXPECT_EQ(o.version, c.expected.version);
    EXPECT_EQ(o.color_mode, c.expected.color);
    EXPECT_EQ(o.malformed, c.expected.malformed);
}

TEST(ParseCommandLine, OptionsAndPathsInAnyOrder) {
    // Paths keep their order and their repeats, a repeated flag changes nothing, and the last
    // valid colour wins: "--color never --color always" gives Always. "--help" and "--version" do
    // not stop the parse, so both can be set and a path after them is still collected.
    const ParseCase cases[] = {
        {{}, {}},
        {{"a.dll"}, {.paths = {"a.dll"}}},
        {{"a.dll", "b.dll", "c.dll"}, {.paths = {"a.dll", "b.dll", "c.dll"}}},
        {{"b.dll", "-s", "a.dll"}, {.paths = {"b.dll", "a.dll"}, .summary = true}},
        {{"a.dll", "a.dll"}, {.paths = {"a.dll", "a.dll"}}},  // a repeated name is reported twice
        {{"--summary"}, {.paths = {}, .summary = true}},
        {{"a.dll", "--summary", "-s", "--summary"}, {.paths = {"a.dll"}, .summary = true}},
        {{"--json", "a.dll"}, {.paths = {"a.dll"}, .json = true}},
        {{"a.dll", "--json", "-s", "b.dll"}, {.paths = {"a.dll", "b.dll"}, .summary = true, .json = true}},
        {{"--help"}, {.paths = {}, .help = true}},
        {{"a.dll", "-h"}, {.paths = {"a.dll"}, .help = true}},
        {{"--version"}, {.paths = {}, .version = true}},
        {{"--version", "--help", "a.dll"}, {.paths = {"a.dll"}, .help = true, .version = true}},
        {{"--color", "never"}, {.paths = {}, .color = Never}},
        {{"--color", "always", "a.dll"}, {.paths = {"a.dll"}, .color = Always}},
        {{"a.dll", "--color=never", "b.dll"}, {.paths = {"a.dll", "b.dll"}, .color = Never}},
        {{"--color=auto", "a.dll"}, {.paths = {"a.dll"}, .color = Auto}},
        {{"--color", "never", "--color", "always", "a.dll"}, {.paths = {"a.dll"}, .color = Always}},
    };
    for (const ParseCase& c : cases) expect_parse(c);
}

TEST(ParseCommandLine, DoubleDashEndsTheOptions) {
    // Only the first "--" is consumed; what follows is a path even if it is another "--", so
    // {"--", "--"} yields the single path "--". Options before it keep their effect, and an empty
    // word after it is still a path.
    const ParseCase cases[] = {
        {{"--", "--help"}, {.paths = {"--help"}}},
        {{"--"}, {}},
        {{"--", "--"}, {.paths = {"--"}}},
        {{"--", ""}, {.paths = {""}}},
        {{"-s", "--", "a.dll"}, {.paths = {"a.dll"}, .summary = true}},
        {{"a.dll", "--", "b.dll"}, {.paths = {"a.dll", "b.dll"}}},
        {{"--", "-s", "--json", "-h", "--version", "--color", "never", "--color=x", "--"},
         {.paths = {"-s", "--json", "-h", "--version", "--color", "never", "--color=x", "--"}}},
        {{"--color=never", "--json", "--", "--color=always"},
         {.paths = {"--color=always"}, .json = true, .color = Never}},
        // A "--" that is the colour option's value ends nothing; it is no valid value.
        {{"--color", "--", "-s"}, {.paths = {}, .summary = true, .malformed = true}},
    };
    for (const ParseCase& c : cases) expect_parse(c);
}

TEST(ParseCommandLine, ColourOptionWithoutAValidValueIsMalformed) {
    // A bad value is consumed all the same, and malformed stays set once raised. In {"--color",
    // "-s", "a.dll"} the "-s" is used up as the value, so summary stays false and only a.dll is a
    // path. A bad value also leaves the colour as it was: after "always", then "x", it is still
    // Always.
    const ParseCase cases[] = {
        {{"a.dll", "--color"}, {.paths = {"a.dll"}, .malformed = true}},        // no value left
        {{"--color", "a.dll"}, {.paths = {}, .malformed = true}},               // the path is taken as the value
        {{"--color", "-s", "a.dll"}, {.paths = {"a.dll"}, .malformed = true}},  // so is an option word
        {{"--color", "--help"}, {.paths = {}, .malformed = true}},
        {{"--color=", "a.dll"}, {.paths = {"a.dll"}, .malformed = true}},       // empty value
        {{"--color=NEVER", "a.dll"}, {.paths = {"a.dll"}, .malformed = true}},  // case matters
        {{"--color=always2", "a.dll"}, {.paths = {"a.dll"}, .malformed = true}},
        {{"--color", " never", "a.dll"}, {.paths = {"a.dll"}, .malformed = true}},
        // A valid value before or after does not help.
        {{"--color", "always", "--color", "x", "a.dll"}, {.paths = {"a.dll"}, .color = Always, .malformed = true}},
        {{"--color=bad", "--color=never", "a.dll"}, {.paths = {"a.dll"}, .color = Never, .malformed = true}},
    };
    for (const ParseCase& c : cases) expect_parse(c);
}

TEST(ParseCommandLine, OnlyExactOptionWordsAreOptions) {
    // Near misses of real options: wrong case, a value attached to a flag, joined short letters, a
    // longer or shorter word. The parser matches whole words only and has no error for an unknown
    // one.
    for (const std::string word : {"--Help",
                                   "-H",
                                   "--HELP",
                                   "-help",
                                   "--help=1",
                                   "--help ",
                                   " --help",
                                   "--versions",
                                   "--Version",
                                   "--version=1",
                                   "-v",
                                   "-V",
                                   "--json=1",
                                   "--JSON",
                                   "--Json",
                                   "-J",
                                   "-j4",
                                   "--jsonx",
                                   "--summary=1",
                                   "--Summary",
                                   "-S",
                                   "-sx",
                                   "-s ",
                                   "--summaryx",
                                   "--colour",
                                   "--Color=never",
                                   "-color=never",
                                   "--color:never",
                                   "---",
                                   "-",
                                   "",
                                   "-hs",
                                   "-R",
                                   "-rL",
                                   "--recurse",
                                   "-Q",
                                   "--quiet",
                                   "--null=1",
                                   "-00",
                                   "--Jobs",
                                   "--files-from-x"}) {
        // The default Expected demands that no flag is set and malformed is false, so an unknown
        // word must come out as a plain path, in its place before a.dll.
        expect_parse({{word, "a.dll"}, {.paths = {word, "a.dll"}}});
    }
}

TEST(ProgramName, IsArgvZeroOrTheToolsName) {
    const char* argv[] = {"/usr/local/bin/quillon", nullptr};
    EXPECT_STREQ(program_name(1, argv), "/usr/local/bin/quillon");
    // A program can be started with argc 0, and argv[0] is then the null terminator, so the name
    // has to come from a fallback.
    const char* empty[] = {nullptr};
    EXPECT_STREQ(program_name(0, empty), "quillon");
}

TEST(HelpText, UsageLineNamesEveryOptionOnOneLine) {
    // The whole text is compared, closing newline included, so a change to the options shown on
    // this line has to be made in both strings here. Options such as "--help" and "-r" are absent
    // because the line names only the rows marked for it.
    EXPECT_EQ(usage_line("quillon"),
              "usage: quillon [--summary|-s] [--all|-a] [--hashes] [--signatures] [--json] [--color auto|always|never] "
              "[--] FILE...\n");
    // The program's name is inserted as given, with its space and without quotes.
    EXPECT_EQ(usage_line("/opt/my tools/q"),
              "usage: /opt/my tools/q [--summary|-s] [--all|-a] [--hashes] [--signatures] [--json] [--color "
              "auto|always|never] [--] FILE...\n");
}

TEST(HelpText, DescribesEveryOptionWithinEightyColumns) {
    const std::string help = help_text("quillon");
    // An ASSERT_, because the substr() below cuts off the usage line by its length and would cut
    // in the wrong place if the help did not begin with it.
    ASSERT_TRUE(help.starts_with(usage_line("quillon"))) << help;
    ASSERT_TRUE(help.ends_with("\n")) << help;

    // The words that begin each option's line, and the exit status line.
    std::set<std::string> listed;
    int exit_status_lines = 0;
    std::istringstream lines(help.substr(usage_line("quillon").size()));  // the usage line is one line, however long
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 80u);
        EXPECT_EQ(line.find('\t'), std::string::npos);
        if (line.starts_with("Exit status: ")) ++exit_status_lines;
        std::istringstream words(line);
        // Reads words only while they begin with a dash, so a line "  -s, --summary  ..." gives
        // "-s" and "--summary" and stops at the description. A line that begins with other text
        // adds nothing.
        for (std::string word; words >> word && word.starts_with("-");) {
            // The comma that separates the short word from the long one would otherwise be stored
            // as part of "-s,".
            if (word.ends_with(",")) word.pop_back();
            listed.insert(word);
        }
    }
    EXPECT_EQ(exit_status_lines, 1);
    for (const char* option : {"-s", "--summary", "-a", "--all", "--hashes", "--signatures", "--json", "--color", "-h",
                               "--help", "--version", "--"}) {
        EXPECT_EQ(listed.count(option), 1u) << option << " is not described:\n" << help;
    }
}

TEST(ParseCommandLine, HashesIsAnOptionOnlyAsItsExactWord) {
    struct Case {
        std::vector<std::string> args;
        bool hashes;
        std::vector<std::string> paths;
    };
    // "--hash" shows that an unambiguous beginning of an option is not accepted as a shorthand;
    // like the wrongly cased word it becomes a path and is not an error.
    const Case cases[] = {
        {{"--hashes", "a.dll"}, true, {"a.dll"}},
        {{"a.dll", "--hashes", "--all"}, true, {"a.dll"}},
        {{"--", "--hashes"}, false, {"--hashes"}},
        {{"--Hashes", "--hash", "-H"}, false, {"--Hashes", "--hash", "-H"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const Options o = parse(c.args);
        EXPECT_EQ(o.hashes, c.hashes);
        EXPECT_EQ(o.paths, c.paths);
        EXPECT_FALSE(o.malformed);
    }
}

TEST(CommandLine, SignaturesIsOneExactWord) {
    const Options o = parse({"a.dll", "--signatures", "b.dll"});
    EXPECT_TRUE(o.signatures);
    EXPECT_EQ(o.paths, (std::vector<std::string>{"a.dll", "b.dll"}));
    // None of the related flags may be switched on as a side effect of "--signatures".
    EXPECT_FALSE(o.summary || o.all || o.json || o.malformed);
    for (const char* file : {"--Signatures", "--signature", "--signatures=1", "-S"}) {
        const Options f = parse({file});
        EXPECT_FALSE(f.signatures) << file;
        EXPECT_EQ(f.paths, std::vector<std::string>{file});
    }
    EXPECT_FALSE(parse({"--", "--signatures"}).signatures);
}

// The options of runs over many files, each field of the parse compared.
TEST(ParseCommandLine, OptionsForManyFiles) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> paths;
        // The cases fill these by position, so the order recursive, follow_links, quiet_errors,
        // null_separated matters: swapping two of them still compiles and changes what the cases
        // mean.
        bool recursive, follow_links, quiet_errors, null_separated;
        // nullopt means that no value was found, which differs from an empty one: "--files-from="
        // stores "" and is malformed, while "--files-from" as the last word stores nothing and is
        // malformed too.
        std::optional<std::string> files_from;
        // 0 stands for no valid count. The accepted range is 1 to 64, and a refused value such as
        // "0", "65" or "+2" leaves the field at 0 and sets malformed.
        unsigned jobs;
        bool malformed;
    };
    const Case cases[] = {
        {{"-r", "d"}, {"d"}, true, false, false, false, std::nullopt, 0, false},
        {{"--recursive", "--follow-links", "d"}, {"d"}, true, true, false, false, std::nullopt, 0, false},
        {{"-L", "-q", "a"}, {"a"}, false, true, true, false, std::nullopt, 0, false},
        {{"--quiet-errors", "a"}, {"a"}, false, false, true, false, std::nullopt, 0, false},
        {{"-0", "--files-from", "-"}, {}, false, false, false, true, "-", 0, false},
        {{"--null", "--files-from=list.txt", "a"}, {"a"}, false, false, false, true, "list.txt", 0, false},
        // The value is the next argument whatever it holds.
        {{"--files-from", "--json"}, {}, false, false, false, false, "--json", 0, false},
        {{"--files-from", ""}, {}, false, false, false, false, "", 0, true},
        {{"--files-from="}, {}, false, false, false, false, "", 0, true},
        {{"--files-from"}, {}, false, false, false, false, std::nullopt, 0, true},
        {{"-j", "4", "a"}, {"a"}, false, false, false, false, std::nullopt, 4, false},
        {{"--jobs", "1", "a"}, {"a"}, false, false, false, false, std::nullopt, 1, false},
        {{"--jobs=64", "a"}, {"a"}, false, false, false, false, std::nullopt, 64, false},
        {{"-j", "0", "a"}, {"a"}, false, false, false, false, std::nullopt, 0, true},
        {{"-j", "65", "a"}, {"a"}, false, false, false, false, std::nullopt, 0, true},
        {{"-j", "a"}, {}, false, false, false, false, std::nullopt, 0, true},
        {{"-j", "+2", "a"}, {"a"}, false, false, false, false, std::nullopt, 0, true},
        {{"--jobs=", "a"}, {"a"}, false, false, false, false, std::nullopt, 0, true},
        {{"a", "-j"}, {"a"}, false, false, false, false, std::nullopt, 0, true},
        // After "--" every word is a file name.
        {{"--", "-r", "-j", "2"}, {"-r", "-j", "2"}, false, false, false, false, std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const Options o = parse(c.args);
        EXPECT_EQ(o.paths, c.paths);
        EXPECT_EQ(o.recursive, c.recursive);
        EXPECT_EQ(o.follow_links, c.follow_links);
        EXPECT_EQ(o.quiet_errors, c.quiet_errors);
        EXPECT_EQ(o.null_separated, c.null_separated);
        EXPECT_EQ(o.files_from, c.files_from);
        EXPECT_EQ(o.jobs, c.jobs);
        EXPECT_EQ(o.malformed, c.malformed);
        // Also shows that a word used as a value does not act as an option: in {"--files-from",
        // "--json"} json must stay false.
        EXPECT_FALSE(o.json || o.summary || o.all);
    }
}

// --trust takes the next argument, or the value after "=", as the bundle's
// name; the parse leaves --signatures to the run to ask for.
TEST(ParseCommandLine, TrustTakesAFileName) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> paths;
        // As with --files-from, an empty name is stored and marked malformed, while a missing one
        // leaves nullopt.
        std::optional<std::string> trust;
        // "--trust=roots.pem" alone expects signatures to be false, so the flag comes only from
        // its own word.
        bool signatures, malformed;
    } cases[] = {
        {{"--signatures", "--trust", "roots.pem", "a"}, {"a"}, "roots.pem", true, false},
        {{"--trust=roots.pem", "a"}, {"a"}, "roots.pem", false, false},
        {{"--trust", "--json", "a"}, {"a"}, "--json", false, false},
        {{"--trust", "", "a"}, {"a"}, "", false, true},
        {{"--trust=", "a"}, {"a"}, "", false, true},
        {{"a", "--trust"}, {"a"}, std::nullopt, false, true},
        {{"--", "--trust", "x"}, {"--trust", "x"}, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const Options o = parse(c.args);
        EXPECT_EQ(o.paths, c.paths);
        EXPECT_EQ(o.trust, c.trust);
        EXPECT_EQ(o.signatures, c.signatures);
        EXPECT_EQ(o.malformed, c.malformed);
    }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The long word is always there and comes first; the short one is added only if the row has one.
// The views point into the row's text and copy nothing.
std::vector<std::string_view> words_of(const OptionRow& row) {
    std::vector<std::string_view> words{row.long_word};
    if (!row.short_word.empty()) words.push_back(row.short_word);
    return words;
}

// A parse that found these file names and no option.
Options only_paths(std::vector<std::string> paths, bool malformed = false) {
    // Starts from a default Options, so whatever is not set here is expected to have its default
    // value.
    Options options;
    options.paths = std::move(paths);
    options.malformed = malformed;
    return options;
}

// The parse of `args` must be `expected` in every field.
void expect_options(const std::vector<std::string>& args, const Options& expected) {
    // Compares the fields with telling values one by one first, so that a failure prints both
    // sides.
    SCOPED_TRACE(joined(args));
    const Options o = parse(args);
    EXPECT_EQ(o.paths, expected.paths);
    EXPECT_EQ(o.files_from, expected.files_from);
    EXPECT_EQ(o.jobs, expected.jobs);
    EXPECT_EQ(o.color_mode, expected.color_mode);
    EXPECT_EQ(o.malformed, expected.malformed);
    // The comparison of whole objects comes last to catch a difference in the remaining fields; it
    // can report only that there is one.
    EXPECT_TRUE(o == expected) << "a flag differs";
}

TEST(OptionTable, WordsAreDistinctAndShaped) {
    // Shared by all the rows, and holding long and short words alike, so a word used twice is
    // found wherever the two uses are.
    std::set<std::string_view> seen;
    for (const OptionRow& row : option_table()) {
        SCOPED_TRACE(row.long_word);
        EXPECT_TRUE(row.long_word.starts_with("--")) << "a long word starts with two dashes";
        // An "=" separates a long word from its attached value, so one inside the word would make
        // that split ambiguous.
        EXPECT_EQ(row.long_word.find('='), std::string_view::npos);
        if (!row.short_word.empty()) {
            EXPECT_EQ(row.short_word.size(), 2u);
            EXPECT_EQ(row.short_word[0], '-');
            // A short word "--" would clash with the mark that ends the options.
            EXPECT_NE(row.short_word[1], '-');
        }
        for (const std::string_view word : words_of(row)) {
            EXPECT_TRUE(seen.insert(word).second) << word << " is in two rows";
            // Compares addresses, not contents: find_option() must return the table's own row,
            // which lets other code use the pointer to identify an option.
            EXPECT_EQ(find_option(word), &row);
        }
        // What each action needs, and nothing it does not.
        EXPECT_EQ(row.flag != nullptr, row.action == OptionAction::SetFlag);
        EXPECT_EQ(row.set_value != nullptr, row.action == OptionAction::SetValue);
        EXPECT_EQ(!row.value_name.empty(), row.action == OptionAction::SetValue);
        // One direction only: a row with choices must take a value, but a row that takes a value
        // need not list choices.
        if (!row.value_choices.empty()) {
            EXPECT_EQ(row.action, OptionAction::SetValue);
        }
        EXPECT_FALSE(row.help.empty());
        EXPECT_FALSE(row.help.ends_with("\n"));
    }
    // Two flags setting one field would make one of them useless.
    for (const OptionRow& a : option_table()) {
        for (const OptionRow& b : option_table()) {
            // A row is not compared with itself, and rows without a flag are skipped, since their
            // null pointers would all be equal.
            if (&a != &b && a.flag != nullptr) {
                EXPECT_NE(a.flag, b.flag) << a.long_word << " " << b.long_word;
            }
        }
    }
    EXPECT_EQ(find_option(""), nullptr);
    EXPECT_EQ(find_option("-"), nullptr);
    // The lookup knows bare words only, so splitting "--color=never" at the "=" is left to its
    // caller.
    EXPECT_EQ(find_option("--color=never"), nullptr);
}

TEST(OptionTable, EachFlagWordSetsItsFieldAndNothingElse) {
    for (const OptionRow& row : option_table()) {
        if (row.action != OptionAction::SetFlag) continue;
        // Created anew for each row, so that flags set for earlier rows do not pile up.
        Options expected;
        expected.paths = {"a.dll", "b.dll"};
        // row.flag is a pointer to a member of Options, so this sets the very field the row names
        // without the test knowing which it is.
        expected.*(row.flag) = true;
        for (const std::string_view word : words_of(row)) {
            expect_options({"a.dll", std::string(word), "b.dll"}, expected);
            // After "--" it is a file name.
            expect_options({"--", std::string(word)}, only_paths({std::string(word)}));
            // A flag takes no value, attached or not.
            expect_options({std::string(word) + "=1"}, only_paths({std::string(word) + "=1"}));
        }
    }
}

TEST(OptionTable, ValueOptionsTakeTheNextArgumentOrWhatFollowsTheirLongWordsEquals) {
    // Valid values for some options, invalid for others: each spelling must
    // give the same parse.
    const std::vector<std::string> values = {"never", "4", "64", "list.txt", "", "-s", "--", "--json", "a=b", "x"};
    for (const OptionRow& row : option_table()) {
        if (row.action != OptionAction::SetValue) continue;
        SCOPED_TRACE(row.long_word);
        const std::string long_word(row.long_word);
        for (const std::string& value : values) {
            Options expected;
            // The row's setter, run on a default Options, supplies the expected result, including
            // what it may store for a value it refuses. For "--jobs" and "never" it returns false,
            // so the parse must be malformed and still have a.dll as its path.
            expected.malformed = !row.set_value(expected, value);
            expected.paths = {"a.dll"};
            for (const std::string_view word : words_of(row)) {
                expect_options({std::string(word), value, "a.dll"}, expected);
            }
            // The value "a=b" makes this "--files-from=a=b" for that row: the split must be at the
            // first "=", leaving the second in the value.
            expect_options({long_word + "=" + value, "a.dll"}, expected);
            // Only the long word takes "=": "-j=4" names a file.
            if (!row.short_word.empty()) {
                const std::string attached = std::string(row.short_word) + "=" + value;
                expect_options({attached}, only_paths({attached}));
            }
        }
        // The value is missing.
        for (const std::string_view word : words_of(row)) {
            // With no word left to take, nothing is stored and only malformed is raised; the path
            // found earlier is kept.
            expect_options({"a.dll", std::string(word)}, only_paths({"a.dll"}, true));
        }
    }
}

TEST(OptionTable, ValueSettersAcceptExactlyTheValidValues) {
    struct Case {
        std::string_view word;
        std::string value;
        bool valid;
    };
    // The setters are called directly here, without the parser. For --jobs the length counts as
    // well as the number: "064" is accepted and "0064" is refused, though both would read as 64.
    const Case cases[] = {
        {"--color", "auto", true},   {"--color", "always", true},   {"--color", "never", true},
        {"--color", "Never", false}, {"--color", "", false},        {"--color", "never ", false},
        {"--jobs", "1", true},       {"--jobs", "64", true},        {"--jobs", "064", true},
        {"--jobs", "0", false},      {"--jobs", "65", false},       {"--jobs", "0064", false},
        {"--jobs", "", false},       {"--jobs", "-1", false},       {"--jobs", "4x", false},
        {"--files-from", "-", true}, {"--files-from", "a b", true}, {"--files-from", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " '" + c.value + "'");
        const OptionRow* row = find_option(c.word);
        // Must stop the test, because the row is dereferenced just below.
        ASSERT_NE(row, nullptr);
        Options options;
        EXPECT_EQ(row->set_value(options, c.value), c.valid);
    }
    // What each stores.
    Options o = parse({"--color=never", "-j", "064", "--files-from", "a b"});
    EXPECT_EQ(o.color_mode, ColorMode::Never);
    EXPECT_EQ(o.jobs, 64u);
    EXPECT_EQ(o.files_from, "a b");
    EXPECT_FALSE(o.malformed);
}

TEST(HelpText, ListsEveryRowOfTheTableInItsSection) {
    const std::string help = help_text("quillon");
    // The newlines on both sides match the heading only as a line of its own. Its position divides
    // the help into the rows before it and those of the section for many files.
    const std::size_t many_files = help.find("\nMany files:\n");
    ASSERT_NE(many_files, std::string::npos);
    for (const OptionRow& row : option_table()) {
        SCOPED_TRACE(row.long_word);
        std::string head = "\n  ";
        // A row without a short word gets four spaces in its place, so the long words line up: "\n
        // -s, --summary" against "\n      --hashes".
        head.append(row.short_word.empty() ? "  " : row.short_word).append(row.short_word.empty() ? "  " : ", ");
        head.append(row.long_word);
        if (!row.value_name.empty()) head.append(" ").append(row.value_name);
        // Only the first line of a row's help stands beside its words, so only that much is looked
        // for. The space in front makes the match begin at a word's start, and the newline makes
        // it reach the end of the line.
        const std::string first_line = std::string(" ").append(row.help.substr(0, row.help.find('\n'))).append("\n");
        // The added space keeps a long word from matching a longer one that begins with it. The
        // position found is that of the newline before the row.
        const std::size_t at = help.find(head + " ");
        ASSERT_NE(at, std::string::npos) << help;
        // Holds for the section's first row too: its leading newline is the one that ends the
        // heading, 12 characters after many_files.
        EXPECT_EQ(at > many_files, row.section == HelpSection::ManyFiles);
        const std::size_t line_end = help.find('\n', at + 1);
        // From at + 1, a length of line_end - at takes in the closing newline, which first_line
        // ends with.
        EXPECT_TRUE(help.substr(at + 1, line_end - at).ends_with(first_line));
        // Usage line: the rows it names, and no other.
        const std::string usage = usage_line("quillon");
        bool in_usage = false;
        // What may follow a long word in the usage line: "]" as in "[--json]", "|" before a short
        // word as in "[--summary|-s]", or a space before a value as in "[--color auto". Without
        // such an ending, a word that begins another one would be found inside it.
        for (const char* after : {"]", "|", " "}) {
            in_usage =
                in_usage || usage.find(std::string(" [").append(row.long_word).append(after)) != std::string::npos;
        }
        EXPECT_EQ(in_usage, row.in_usage_line) << usage;
    }
}

}  // namespace
}  // namespace quillon
