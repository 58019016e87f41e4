// The Windows console interprets ANSI sequences only once asked to, by a
// mode bit on the console behind standard output.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/color.h"

namespace quillon {

bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

bool enable_virtual_terminal() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(output, &mode)) return false;  // not a console
    // The mode is never restored: the console keeps processing escapes.
    return SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace quillon
