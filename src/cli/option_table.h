// The options of the command line, one row each. The parser and --help read
// this table, and tests check the man page, the README and the bash
// completion against it, so a new option is one row here.
#pragma once

#include <span>
#include <string_view>

#include "cli/options.h"

namespace quillon {

// What an option word does when the parser meets it.
enum class OptionAction {
    SetFlag,     // sets one bool of Options
    SetValue,    // takes a value: the next argument whatever it holds, or VALUE in LONG=VALUE
    EndOptions,  // every later argument is a file name
};

// The part of --help that lists an option.
enum class HelpSection { Report, ManyFiles };

// Stores a value; false when it is not valid, which makes the command line
// malformed.
using ValueSetter = bool (*)(Options& options, std::string_view value);

// Every member has a default, so that a row names only what it needs.
struct OptionRow {
    std::string_view long_word{};   // "--summary"
    std::string_view short_word{};  // "-s", or empty
    OptionAction action = OptionAction::SetFlag;
    bool Options::*flag = nullptr;    // SetFlag: the field it sets
    ValueSetter set_value = nullptr;  // SetValue
    std::string_view value_name{};    // SetValue: the value's name in --help ("WHEN")
    // The valid values, "|" between, where they are few enough for the usage
    // line to list them in place of the name.
    std::string_view value_choices{};
    HelpSection section = HelpSection::Report;
    bool in_usage_line = false;
    // --help's description: the lines of its right-hand column, "\n" between.
    std::string_view help{};
};

// Every option, in the order --help lists them.
std::span<const OptionRow> option_table();

// The row one of whose words is exactly `word`, or nullptr.
const OptionRow* find_option(std::string_view word);

}  // namespace quillon
