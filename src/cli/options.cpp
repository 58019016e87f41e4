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

// A count of jobs: decimal digits only, from 1 to most_jobs.
std::optional<unsigned> jobs_value(std::string_view value) {
    if (value.empty() || value.size() > 3) return std::nullopt;
    unsigned count = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + static_cast<unsigned>(c - '0');
    }
    if (count < 1 || count > most_jobs) return std::nullopt;
    return count;
}

}  // namespace

Options parse_command_line(int argc, const char* const* argv) {
    constexpr std::string_view color_prefix = "--color=";
    constexpr std::string_view jobs_prefix = "--jobs=";
    constexpr std::string_view list_prefix = "--files-from=";
    Options options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options_ended) {
            options.paths.emplace_back(argument);
            continue;
        }
        // Options with a value of their own: the next argument, whatever it holds.
        const bool takes_next = argument == "--jobs" || argument == "-j" || argument == "--files-from";
        if (takes_next || argument.substr(0, jobs_prefix.size()) == jobs_prefix ||
            argument.substr(0, list_prefix.size()) == list_prefix) {
            if (takes_next && i + 1 >= argc) {
                options.malformed = true;
                break;
            }
            const std::string_view given =
                takes_next ? std::string_view(argv[++i]) : argument.substr(argument.find('=') + 1);
            if (argument.substr(0, 3) == "--f") {
                // An empty name opens nothing: a mistake rather than a file.
                if (given.empty()) options.malformed = true;
                options.files_from = std::string(given);
            } else if (const auto count = jobs_value(given)) {
                options.jobs = *count;
            } else {
                options.malformed = true;
            }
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
        } else if (argument == "--recursive" || argument == "-r") {
            options.recursive = true;
        } else if (argument == "--follow-links" || argument == "-L") {
            options.follow_links = true;
        } else if (argument == "--quiet-errors" || argument == "-q") {
            options.quiet_errors = true;
        } else if (argument == "--null" || argument == "-0") {
            options.null_separated = true;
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
