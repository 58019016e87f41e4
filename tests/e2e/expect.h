// Expected report text for the end-to-end tests. Templates mark each coloured
// run with {B} bold, {D} dim, {G} green, {Y} yellow, {M} magenta, {C} cyan and
// {R} reset, so one template gives both the coloured and the plain text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "report/full_block_titles.h"

namespace testpe {

// The lines of the --all blocks from the one titled `first` to the last,
// each with nothing to show: "<title>: (none)".
inline std::string absent_blocks_from(std::string_view first) {
    std::string lines;
    bool reached = false;
    for (const std::string_view title : quillon::full_block_titles) {
        reached = reached || title == first;
        if (reached) lines.append(title).append(": (none)\n");
    }
    if (!reached) std::abort();  // a title the block order does not have
    return lines;
}

inline std::string render(const std::string& text, bool color) {
    static const std::pair<const char*, const char*> marks[] = {
        {"{B}", "\x1b[1m"},  {"{D}", "\x1b[2m"},  {"{G}", "\x1b[32m"}, {"{Y}", "\x1b[33m"},
        {"{M}", "\x1b[35m"}, {"{C}", "\x1b[36m"}, {"{R}", "\x1b[0m"},
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool marked = false;
        for (const auto& [mark, sequence] : marks) {
            if (text.compare(i, 3, mark) == 0) {
                if (color) out += sequence;
                i += 3;
                marked = true;
                break;
            }
        }
        if (!marked) out += text[i++];
    }
    return out;
}

inline std::string plain(const std::string& text) { return render(text, false); }

inline std::string hex(unsigned long long value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llx", width, value);
    return buffer;
}

// The DOS header block of any image that passes the magic test.
inline std::string dos_block(unsigned long e_lfanew) {
    return "{B}DOS header{R}\n"
           "  e_magic   : {C}0x5a4d{R} ({G}'MZ'{R})\n"
           "  e_lfanew  : {C}0x" +
           hex(e_lfanew, 8) + "{R}\n";
}

inline std::string offset_error(unsigned long long offset) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "error: offset 0x%llx exceeds file size\n", offset);
    return buffer;
}

}  // namespace testpe
