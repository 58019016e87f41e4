// The Windows console interprets ANSI sequences only once asked to, by a
// mode bit on the console behind standard output, and reads the bytes written
// to it in its own code page, which is rarely UTF-8.
#include "cli/console_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "cli/color.h"

namespace quillon {
namespace {

UINT g_previous_output_code_page = 0;

bool is_console(std::FILE* stream) {
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// For a stream on a console. In text mode some C runtimes decode console
// output in the locale's code page before the console sees it; binary mode
// hands the console the bytes as they are (the console starts a new line at
// "\n" by itself). A console decodes each write on its own, so a character
// split between two writes is lost, and by default the C runtime hands what
// fwrite gets to a console one byte at a time; explicitly unbuffered, one
// fwrite (a report line, a message) is one write, and the report still comes
// line by line.
void hand_over_whole_writes(std::FILE* stream) {
    _setmode(_fileno(stream), _O_BINARY);
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

void restore_output_code_page() {
    // exit() runs this before it flushes the streams: what is still buffered
    // goes out first, while the console reads UTF-8.
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(g_previous_output_code_page);
}

}  // namespace

bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

bool enable_virtual_terminal() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(output, &mode)) return false;  // not a console
    // The mode is never restored: the console keeps processing escapes.
    return SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void use_utf8_console() {
    const bool out = is_console(stdout);
    const bool err = is_console(stderr);
    if (!out && !err) return;
    if (out) hand_over_whole_writes(stdout);
    if (err) hand_over_whole_writes(stderr);
    const UINT previous = GetConsoleOutputCP();
    if (previous == 0 || previous == CP_UTF8) return;
    if (!SetConsoleOutputCP(CP_UTF8)) return;
    g_previous_output_code_page = previous;
    // The console outlives the process (it is usually the shell's): without
    // the handler it would stay switched.
    if (std::atexit(restore_output_code_page) != 0) SetConsoleOutputCP(previous);
}

}  // namespace quillon
