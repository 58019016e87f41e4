// quillon's Windows entry point: the command line arrives as UTF-16 through
// wmain (linked with -municode), whatever the ANSI code page, and the driver
// gets it as UTF-8.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console_windows.h"
#include "cli/run.h"
#include "pe/utf16.h"

extern "C" int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        // A lone surrogate is legal in a Windows file name but is no
        // character: its ill-formed UTF-8 bytes open nothing, where U+FFFD
        // could name another, existing file.
        const std::wstring_view argument(argv[i]);
        arguments.push_back(quillon::utf16_to_utf8(
            argument.size(), [&](std::uint64_t unit) { return static_cast<std::uint16_t>(argument[unit]); }));
    }
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    quillon::use_utf8_console();
    return quillon::run(argc, pointers.data());
}
