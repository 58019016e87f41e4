// Terminals here interpret ANSI sequences without being asked; there is no
// console mode to switch.
#include <unistd.h>

#include "cli/color.h"

namespace quillon {

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

bool enable_virtual_terminal() { return true; }

}  // namespace quillon
