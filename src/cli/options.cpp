#include "cli/options.h"

#include <optional>
#include <string_view>

namespace quillon {
namespace {

std::optional<ColorMode> color_value(std::string_view value) {
    if (value == "auto") return ColorMode::Auto;
    if (value == "always") return ColorMode::Always;
    if (value == "never") return ColorMode::Never;
    return std::nullopt;
}

}  // namespace

Options parse_command_line(int argc, const char* const* argv) {
    constexpr std::string_view color_prefix = "--color=";
    Options options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options_ended) {
            options.paths.emplace_back(argument);
            continue;
        }
        std::optional<std::string_view> value;
        if (argument == "--color") {
            if (i + 1 >= argc) {
                options.malformed = true;
                break;
            }
            // The next argument is the value whatever it holds, even "-s" or "--".
            value = argv[++i];
        } else if (argument.substr(0, color_prefix.size()) == color_prefix) {
            value = argument.substr(color_prefix.size());
        }

        if (value) {
            if (const auto mode = color_value(*value)) {
                options.color_mode = *mode;
            } else {
                options.malformed = true;
            }
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--summary" || argument == "-s") {
            options.summary = true;
        } else if (argument == "--all" || argument == "-a") {
            options.all = true;
        } else if (argument == "--hashes") {
            options.hashes = true;
        } else if (argument == "--signatures") {
            options.signatures = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else {
            // Only these exact words are options: "--Help", "-sx" or "-" name files.
            options.paths.emplace_back(argument);
        }
    }
    return options;
}

const char* program_name(int argc, const char* const* argv) {
    return argc > 0 && argv[0] != nullptr ? argv[0] : "quillon";
}

}  // namespace quillon
