// The man page, the README and the bash completion list the options again:
// each is checked against the table the parser reads (cli/option_table.h),
// so that an option added, renamed or given a value there and not here fails.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "support/run_process.h"

namespace quillon {
namespace {

const std::string source_dir = QUILLON_SOURCE_DIR;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string_view> words_of(const OptionRow& row) {
    std::vector<std::string_view> words{row.long_word};
    if (!row.short_word.empty()) words.push_back(row.short_word);
    return words;
}

// An option word as a document shows it, with the value it names: "--color"
// and "when", or "--color=" and "WHEN" for the attached form.
struct Mention {
    std::string word;
    std::string value;  // empty: none
};

// The options one entry of a document describes (one .TP heading, one row
// of a table).
using Entry = std::vector<Mention>;

// The row a mention is of, or nullptr; "LONG=" is of a row that takes a value.
const OptionRow* row_of(const Mention& m) {
    if (m.word.ends_with("=")) {
        const std::string word = m.word.substr(0, m.word.size() - 1);
        const OptionRow* row = find_option(word);
        return row != nullptr && row->action == OptionAction::SetValue && row->long_word == word ? row : nullptr;
    }
    return find_option(m.word);
}

// Each entry describes one row of the table, each row is described by one
// entry that shows every word of it (and LONG=VALUE for an option with a
// value), and values are named where, and only where, the option takes one.
void expect_entries_match_table(const std::vector<Entry>& entries, const std::string& document) {
    std::map<const OptionRow*, std::set<std::string>> shown;  // the words shown per row
    for (const Entry& entry : entries) {
        std::set<const OptionRow*> rows;
        for (const Mention& m : entry) {
            SCOPED_TRACE(document + ": " + m.word);
            const OptionRow* row = row_of(m);
            if (row == nullptr) {
                ADD_FAILURE() << "the option is not in the table";
                continue;
            }
            rows.insert(row);
            shown[row].insert(m.word);
            if (row->action == OptionAction::SetValue) {
                EXPECT_EQ(lower(m.value), lower(std::string(row->value_name))) << "the value's name";
            } else {
                EXPECT_EQ(m.value, "") << "a value for an option that takes none";
            }
        }
        EXPECT_EQ(rows.size(), 1u) << document << ": an entry describes " << rows.size() << " rows, beginning "
                                   << (entry.empty() ? std::string() : entry.front().word);
    }
    for (const OptionRow& row : option_table()) {
        SCOPED_TRACE(document + ": " + std::string(row.long_word));
        std::set<std::string> expected;
        for (const std::string_view word : words_of(row)) expected.insert(std::string(word));
        if (row.action == OptionAction::SetValue) expected.insert(std::string(row.long_word) + "=");
        EXPECT_EQ(shown[&row], expected);
    }
    int described = 0;
    for (const Entry& entry : entries) described += entry.empty() ? 0 : 1;
    EXPECT_EQ(described, static_cast<int>(option_table().size())) << document << ": entries against rows of the table";
}

// roff: the arguments of a macro line with the font each is set in (quotes
// honoured, "\-" as "-", escapes of fonts and spacing dropped).
struct RoffArgument {
    std::string text;
    bool italic = false;
};

std::vector<RoffArgument> roff_arguments(const std::string& line) {
    std::vector<std::string> raw;
    std::size_t i = line.find(' ');
    const std::string macro = line.substr(0, i);
    while (i != std::string::npos && i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            raw.push_back(line.substr(i + 1, end - i - 1));
            i = end == std::string::npos ? end : end + 1;
        } else {
            const std::size_t end = line.find(' ', i);
            raw.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    // .BR, .IR, .BI... alternate two fonts; .I is italic throughout.
    const std::set<std::string> alternating = {".BR", ".RB", ".IR", ".RI", ".BI", ".IB"};
    std::vector<RoffArgument> arguments;
    for (std::size_t n = 0; n < raw.size(); ++n) {
        RoffArgument argument;
        if (macro == ".I") argument.italic = true;
        if (alternating.count(macro) != 0) argument.italic = macro[1 + n % 2] == 'I';
        const std::string& text = raw[n];
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] != '\\' || k + 1 >= text.size()) {
                argument.text += text[k];
                continue;
            }
            const char escape = text[++k];
            if (escape == '-') {
                argument.text += '-';
            } else if (escape == 'f' && k + 1 < text.size()) {
                if (text[++k] == 'I') argument.italic = true;
            } else if (escape == 'e') {
                argument.text += '\\';
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// The options in one heading: a word that begins with a dash, then the
// italic value that follows it, if any.
Entry roff_entry(const std::string& line) {
    Entry entry;
    for (const RoffArgument& argument : roff_arguments(line)) {
        if (argument.text.starts_with("-")) {
            entry.push_back({argument.text, ""});
        } else if (argument.italic) {
            EXPECT_FALSE(entry.empty() || !entry.back().value.empty()) << "a value with no option: " << line;
            if (!entry.empty()) entry.back().value = argument.text;
        }
    }
    return entry;
}

// The lines of a man page section, from ".SH NAME" to the next ".SH".
std::vector<std::string> man_section(const std::vector<std::string>& lines, const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.starts_with(".SH "))
            inside = line == ".SH " + name;
        else if (inside)
            section.push_back(line);
    }
    EXPECT_FALSE(section.empty()) << "no section " << name;
    return section;
}

TEST(OptionLists, ManPageDescribesEveryOptionOnceAndNoOther) {
    const std::vector<std::string> lines = lines_of(read_text(source_dir + "/docs/quillon.1"));
    const std::vector<std::string> options = man_section(lines, "OPTIONS");
    std::vector<Entry> entries;
    for (std::size_t i = 0; i + 1 < options.size(); ++i) {
        if (options[i] == ".TP") entries.push_back(roff_entry(options[i + 1]));
    }
    expect_entries_match_table(entries, "quillon.1 OPTIONS");
}

TEST(OptionLists, ManPageSynopsisNamesEveryOptionAndNoOther) {
    const std::vector<std::string> lines = lines_of(read_text(source_dir + "/docs/quillon.1"));
    std::set<const OptionRow*> named;
    for (const std::string& line : man_section(lines, "SYNOPSIS")) {
        for (const RoffArgument& argument : roff_arguments(line)) {
            if (!argument.text.starts_with("-")) continue;
            const OptionRow* row = find_option(argument.text);
            EXPECT_NE(row, nullptr) << "the synopsis names " << argument.text << ", which the table lacks";
            named.insert(row);
        }
    }
    for (const OptionRow& row : option_table()) {
        EXPECT_EQ(named.count(&row), 1u) << "the synopsis does not name " << row.long_word;
    }
}

// The README's table of options: its rows' first cells, each word in
// backticks, a value after a space or an "=" ("`--color WHEN`, `--color=WHEN`").
TEST(OptionLists, ReadmeTableOfOptionsDescribesEveryOptionOnceAndNoOther) {
    const std::vector<std::string> lines = lines_of(read_text(source_dir + "/README.md"));
    std::vector<Entry> entries;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.starts_with("#")) inside = line == "### Options";
        if (!inside || !line.starts_with("| `")) continue;
        const std::string cell = line.substr(1, line.find('|', 1) - 1);
        Entry entry;
        for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
            const std::size_t close = cell.find('`', open + 1);
            ASSERT_NE(close, std::string::npos) << line;
            const std::string code = cell.substr(open + 1, close - open - 1);
            open = close + 1;
            const std::size_t equals = code.find('=');
            const std::size_t split = equals != std::string::npos ? equals + 1 : code.find(' ');
            if (split == std::string::npos) {
                entry.push_back({code, ""});
            } else {
                entry.push_back({code.substr(0, split), code.substr(equals != std::string::npos ? split : split + 1)});
            }
        }
        entries.push_back(entry);
    }
    ASSERT_FALSE(entries.empty()) << "README.md has no table under \"### Options\"";
    expect_entries_match_table(entries, "README.md");
}

// What the completion offers, run by bash in an empty folder: `words` follow
// "quillon", and the last is the one being completed.
std::set<std::string> completions(const std::vector<std::string>& words) {
    static const std::string empty_folder = [] {
        const std::string folder = testpe::scratch_directory() + "/empty";
        std::filesystem::create_directories(folder);
        return folder;
    }();
    const std::string script =
        "cd \"$1\" && source \"$2\" || exit 1\n"
        "shift 2\n"
        "COMP_WORDS=(quillon \"$@\")\n"
        "COMP_CWORD=$#\n"
        "_quillon\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::vector<std::string> args = {"-c", script, "completion", empty_folder,
                                     source_dir + "/completions/quillon.bash"};
    args.insert(args.end(), words.begin(), words.end());
    const testpe::RunResult r = testpe::run_program("bash", testpe::RunSpec{args, std::nullopt, {}, std::nullopt});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::set<std::string> offered;
    for (const std::string& line : lines_of(r.out)) {
        if (!line.empty()) offered.insert(line);
    }
    return offered;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text = "quillon";
    for (const std::string& w : words) text += " [" + w + "]";
    return text;
}

TEST(OptionLists, CompletionOffersEveryOptionWordAndNoOther) {
    std::set<std::string> expected;
    for (const OptionRow& row : option_table()) {
        for (const std::string_view word : words_of(row)) expected.insert(std::string(word));
    }
    std::set<std::string> offered = completions({"-"});
    // "LONG=" of an option with a value may be offered beside its words.
    for (auto it = offered.begin(); it != offered.end();) {
        const OptionRow* row = row_of({*it, ""});
        it = it->ends_with("=") && row != nullptr ? offered.erase(it) : std::next(it);
    }
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(completions({"--su"}), std::set<std::string>{"--summary"});
}

// Whether the completion takes the word after each option for its value, as
// the parser does, whatever that word holds.
TEST(OptionLists, CompletionKnowsWhichOptionsTakeAValue) {
    const std::set<std::string> options = completions({"-"});
    ASSERT_TRUE(options.count("--summary"));
    for (const OptionRow& row : option_table()) {
        const bool takes_value = row.action == OptionAction::SetValue;
        for (const std::string_view view : words_of(row)) {
            const std::string word(view);
            // The next word is the value, not an option; after "--" only files.
            std::vector<std::string> words = {word, "-"};
            EXPECT_EQ(completions(words).count("--summary"), row.action == OptionAction::SetFlag ? 1u : 0u)
                << joined(words);
            // A "--" that is a value ends nothing.
            words = {word, "--", "-"};
            EXPECT_EQ(completions(words).count("--summary"), takes_value ? 1u : 0u) << joined(words);
        }
        if (!takes_value) continue;
        // "LONG=VALUE" arrives split at "=".
        const std::string long_word(row.long_word);
        for (const std::vector<std::string>& words :
             std::vector<std::vector<std::string>>{{long_word, "=", "--", "-"}, {long_word, "=", "x", "-"}}) {
            EXPECT_EQ(completions(words).count("--summary"), 1u) << joined(words);
        }
        const std::vector<std::string> after_equals = {long_word, "=", "--", "--", "-"};
        EXPECT_EQ(completions(after_equals).count("--summary"), 0u) << joined(after_equals);
    }
}

TEST(OptionLists, CompletionOffersTheValuesOfAnOptionWithChoices) {
    for (const OptionRow& row : option_table()) {
        if (row.value_choices.empty()) continue;
        std::set<std::string> choices;
        std::istringstream in{std::string(row.value_choices)};
        for (std::string choice; std::getline(in, choice, '|');) choices.insert(choice);
        const std::string long_word(row.long_word);
        std::set<std::string> attached_choices;
        for (const std::string& choice : choices) attached_choices.insert(long_word + "=" + choice);
        for (const std::string_view word : words_of(row)) {
            EXPECT_EQ(completions({std::string(word), ""}), choices) << word;
        }
        EXPECT_EQ(completions({long_word, "=", ""}), choices);
        // Only those that begin with what is typed.
        const std::string first = choices.begin()->substr(0, 1);
        std::set<std::string> beginning;
        for (const std::string& choice : choices) {
            if (choice.starts_with(first)) beginning.insert(choice);
        }
        EXPECT_EQ(completions({long_word, "=", first}), beginning);
        // With "=" not a word break, the whole word is completed.
        EXPECT_EQ(completions({long_word + "="}), attached_choices);
    }
}

}  // namespace
}  // namespace quillon
