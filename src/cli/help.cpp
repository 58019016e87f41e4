/*
 * Builds the usage line and the help text from the option table, so a new row shows up without a
 * change here. The usage line takes the rows marked for it; the help text starts with that line
 * and then lists the rows part by part, in table order. A row whose section is not in help_parts
 * is printed nowhere.
 */
#include "cli/help.h"

#include <string_view>

#include "cli/option_table.h"

namespace quillon {
namespace {

// Where each option's description starts: a head that reaches it is set off
// by two spaces instead.
constexpr std::size_t description_column = 21;

// "  -s, --summary      stop after...", and the description's further lines
// under its first.
void append_option(std::string& text, const OptionRow& row) {
    std::string head = "  ";
    // Four blanks stand in for "-s, ", which keeps the long words aligned.
    if (row.short_word.empty()) {
        head += "    ";
    } else {
        head += row.short_word;
        head += ", ";
    }
    head += row.long_word;
    if (!row.value_name.empty()) {
        head += ' ';
        head += row.value_name;
    }
    // "  -s, --summary" is 15 characters and gets 6 spaces; "      --files-from LIST" is 23, past
    // the column, and gets 2, so only its first line starts further right.
    head.append(head.size() < description_column ? description_column - head.size() : 2, ' ');
    text += head;
    std::string_view rest = row.help;
    for (bool first = true;; first = false) {
        // On the last line `end` is npos: substr then takes all that is left, and the loop stops
        // after its newline.
        const std::size_t end = rest.find('\n');
        if (!first) text.append(description_column, ' ');
        text += rest.substr(0, end);
        text += '\n';
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

struct HelpPart {
    HelpSection section;
    std::string_view heading;  // empty: none
};

constexpr HelpPart help_parts[] = {
    {HelpSection::Report, ""},
    {HelpSection::ManyFiles, "Many files:"},
};

}  // namespace

std::string usage_line(const char* program) {
    std::string line = "usage: ";
    line += program;
    for (const OptionRow& row : option_table()) {
        if (!row.in_usage_line) continue;
        line += " [";
        line += row.long_word;
        if (!row.short_word.empty()) {
            line += '|';
            line += row.short_word;
        }
        if (!row.value_name.empty()) {
            line += ' ';
            // The choices win over the name, giving "[--color auto|always|never]".
            line += row.value_choices.empty() ? row.value_name : row.value_choices;
        }
        line += "]";
    }
    return line + " FILE...\n";
}

std::string help_text(const char* program) {
    // Every line after the usage line fits in 80 columns.
    std::string text = usage_line(program) + "Print the headers, sections, imports and exports of PE images.\n";
    for (const HelpPart& part : help_parts) {
        text += "\n";
        if (!part.heading.empty()) {
            text += part.heading;
            text += '\n';
        }
        for (const OptionRow& row : option_table()) {
            if (row.section == part.section) append_option(text, row);
        }
    }
    return text +
           "\nExit status: 0 every report complete, 1 a file failed, 2 a bad command line,\n"
           "3 a check that --require names failed.\n";
}

// QUILLON_VERSION must expand to a string literal, as it is joined to its neighbours at compile
// time.
std::string version_text() { return "quillon " QUILLON_VERSION "\n"; }

}  // namespace quillon
