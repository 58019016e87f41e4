// quillon's Windows entry point: the command line arrives as UTF-16 through
// wmain (linked with -municode), whatever the ANSI code page, and the driver
// gets it as UTF-8.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console_windows.h"
#include "cli/run.h"

namespace {

bool is_high_surrogate(wchar_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

bool lone_surrogate_at(std::wstring_view text, std::size_t i) {
    if (is_high_surrogate(text[i])) return i + 1 == text.size() || !is_low_surrogate(text[i + 1]);
    if (is_low_surrogate(text[i])) return i == 0 || !is_high_surrogate(text[i - 1]);
    return false;
}

// Appends well-formed UTF-16 (no lone surrogates) as UTF-8.
void append_utf8(std::string& out, std::wstring_view text) {
    if (text.empty()) return;
    // A command line holds at most 32,767 units, so the lengths fit an int.
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    const std::size_t start = out.size();
    if (bytes > 0) {
        out.resize(start + static_cast<std::size_t>(bytes));
        if (WideCharToMultiByte(CP_UTF8, 0, text.data(), units, out.data() + start, bytes, nullptr, nullptr) ==
            bytes) {
            return;
        }
    }
    // Not expected for well-formed text; should it happen, the argument is
    // made unopenable (0xFF is never UTF-8) rather than silently shortened.
    out.resize(start);
    out += static_cast<char>(0xff);
}

// A lone surrogate is legal in a Windows file name but is no character, so it
// has no UTF-8 form. It is written as the three bytes UTF-8's pattern would
// give it (0xED 0xA0-0xBF 0x80-0xBF), never as U+FFFD: U+FFFD could name
// another, existing file, while these bytes are ill-formed UTF-8 that
// open_input refuses, so such a path fails with "cannot open" instead.
std::string to_utf8(std::wstring_view argument) {
    std::string out;
    std::size_t clean = 0;  // start of the run not yet converted
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (!lone_surrogate_at(argument, i)) continue;
        append_utf8(out, argument.substr(clean, i - clean));
        const auto unit = static_cast<unsigned>(argument[i]);
        out += static_cast<char>(0xe0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (unit & 0x3f));
        clean = i + 1;
    }
    append_utf8(out, argument.substr(clean));
    return out;
}

}  // namespace

extern "C" int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(to_utf8(argv[i]));
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    quillon::use_utf8_console();
    return quillon::run(argc, pointers.data());
}
