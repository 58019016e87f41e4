// The report's styles, named by what they mark, and the escape sequence each
// is drawn with on a terminal.
#pragma once

namespace quillon {

enum class Style {
    Heading,      // bold
    Number,       // cyan
    Decoded,      // green: names decoded from values, dates
    Minor,        // dim: values of little interest
    SectionName,  // yellow
    DllName,      // magenta
    Ordinal,      // yellow: imports by ordinal
};

inline constexpr const char* style_sequence(Style style) {
    switch (style) {
        case Style::Heading: return "\x1b[1m";
        case Style::Number: return "\x1b[36m";
        case Style::Decoded: return "\x1b[32m";
        case Style::Minor: return "\x1b[2m";
        case Style::SectionName: return "\x1b[33m";
        case Style::DllName: return "\x1b[35m";
        case Style::Ordinal: return "\x1b[33m";
    }
    return "";
}

inline constexpr const char* reset_sequence = "\x1b[0m";

}  // namespace quillon
