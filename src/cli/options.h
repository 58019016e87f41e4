// The command line: options and file names in any order.
#pragma once

#include <string>
#include <vector>

namespace quillon {

enum class ColorMode { Auto = 0, Always = 1, Never = 2 };

struct Options {
    std::vector<std::string> paths;  // every file name, in order, bytes unchanged
    bool summary = false;
    bool all = false;  // --all, -a: the blocks in full after the default report
    bool hashes = false;  // --hashes: the file's fingerprints at the end
    bool signatures = false;  // --signatures: the Authenticode signatures, decoded and checked
    bool json = false;
    ColorMode color_mode = ColorMode::Auto;
    bool help = false;       // --help, -h
    bool version = false;    // --version
    bool malformed = false;  // a colour option without a valid value
};

// Reads argv[1..argc). Never prints; the caller decides on the usage line.
Options parse_command_line(int argc, const char* const* argv);

// The name the usage line shows: argv[0] as given, or "quillon" when the
// argument vector is empty.
const char* program_name(int argc, const char* const* argv);

}  // namespace quillon
