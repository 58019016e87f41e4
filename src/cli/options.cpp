#include "cli/options.h"

#include <optional>
#include <string_view>

#include "cli/option_table.h"

namespace quillon {
namespace {

// The row of LONG=VALUE, for the long word of an option that takes a value,
// and its VALUE.
const OptionRow* attached_value_option(std::string_view argument, std::string_view& value) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return nullptr;
    const std::string_view word = argument.substr(0, equals);
    const OptionRow* row = find_option(word);
    // "-j=4" and "--json=1" name files.
    if (row == nullptr || row->action != OptionAction::SetValue || row->long_word != word) return nullptr;
    value = argument.substr(equals + 1);
    return row;
}

}  // namespace

Options parse_command_line(int argc, const char* const* argv) {
    Options options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options_ended) {
            options.paths.emplace_back(argument);
            continue;
        }
        std::optional<std::string_view> value;
        const OptionRow* row = find_option(argument);
        if (row == nullptr) {
            std::string_view attached;
            row = attached_value_option(argument, attached);
            if (row != nullptr) value = attached;
        }
        if (row == nullptr) {
            // Only the exact words of the table are options: "--Help", "-sx" or "-" name files.
            options.paths.emplace_back(argument);
            continue;
        }
        switch (row->action) {
            case OptionAction::SetFlag: options.*(row->flag) = true; break;
            case OptionAction::EndOptions: options_ended = true; break;
            case OptionAction::SetValue:
                if (!value) {
                    if (i + 1 >= argc) {
                        options.malformed = true;
                        return options;
                    }
                    // The next argument is the value whatever it holds, even "-s" or "--".
                    value = argv[++i];
                }
                if (!row->set_value(options, *value)) options.malformed = true;
                break;
        }
    }
    return options;
}

const char* program_name(int argc, const char* const* argv) {
    return argc > 0 && argv[0] != nullptr ? argv[0] : "quillon";
}

}  // namespace quillon
