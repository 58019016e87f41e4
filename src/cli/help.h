// The texts the command line itself prints.
#pragma once

#include <string>

namespace quillon {

// "usage: PROGRAM [options] [--] FILE...\n", one line, for standard error with
// status 2.
std::string usage_line(const char* program);

// The usage line and a short description of every option, for --help.
std::string help_text(const char* program);

// "quillon VERSION\n", for --version.
std::string version_text();

}  // namespace quillon
