// The command line: options and file names in any order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

enum class ColorMode { Auto = 0, Always = 1, Never = 2 };

struct Options {
    std::vector<std::string> paths;  // every file name, in order, bytes unchanged
    bool summary = false;
    bool all = false;                  // --all, -a: the blocks in full after the default report
    bool hashes = false;               // --hashes: the file's fingerprints at the end
    bool signatures = false;           // --signatures: the Authenticode signatures, decoded and checked
    std::optional<std::string> trust;  // --trust: a PEM bundle of the roots the signers' chains are checked against
    bool checks = false;               // --checks: the hardening checks with their evidence
    std::uint32_t required = 0;        // --require: the checks (a CheckSet) whose failure gives status 3
    std::uint32_t only = 0;            // --only: the blocks (a BlockSet) to show; 0 for all
    bool json = false;
    bool oneline = false;   // --oneline: one line of facts per file
    bool demangle = false;  // --demangle: C++ names also demangled
    ColorMode color_mode = ColorMode::Auto;
    bool help = false;                      // --help, -h
    bool version = false;                   // --version
    bool malformed = false;                 // a colour, list or jobs option without a valid value
    std::string problem;                    // what is malformed, where a line can say it ("error: ...\n")
    bool recursive = false;                 // --recursive, -r: the regular files under folders
    bool follow_links = false;              // --follow-links, -L: symbolic links under folders too
    bool quiet_errors = false;              // --quiet-errors, -q: files that are no PE image are skipped
    std::optional<std::string> files_from;  // --files-from: a list of paths, "-" for standard input
    bool null_separated = false;            // --null, -0: that list is NUL-separated
    unsigned jobs = 0;                      // --jobs, -j: files at once; 0 for one per core

    bool operator==(const Options&) const = default;
};

// The most files reported at once.
inline constexpr unsigned most_jobs = 64;

// Reads argv[1..argc) by the table of options (cli/option_table.h). Never
// prints; the caller decides on the usage line.
Options parse_command_line(int argc, const char* const* argv);

// The name the usage line shows: argv[0] as given, or "quillon" when the
// argument vector is empty.
const char* program_name(int argc, const char* const* argv);

}  // namespace quillon
