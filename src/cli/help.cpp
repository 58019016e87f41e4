#include "cli/help.h"

namespace quillon {

std::string usage_line(const char* program) {
    return std::string("usage: ") + program + " [--summary|-s] [--color auto|always|never] <file.exe|file.dll>\n";
}

std::string help_text(const char* program) { return usage_line(program); }

std::string version_text() { return "quillon " QUILLON_VERSION "\n"; }

}  // namespace quillon
