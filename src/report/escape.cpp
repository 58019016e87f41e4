#include "report/escape.h"

#include "image/hex.h"

namespace quillon {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `bytes`, with
// its code point; 0 when the first byte begins none.
std::size_t decode(std::string_view bytes, char32_t& code_point) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(at(i))) return 0;
        code_point = (code_point << 6) | (at(i) & 0x3F);
    }
    return length;
}

bool must_escape(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'\\' || c == 0x061C || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Printable ASCII other than the backslash: the common case, kept as it is.
bool plain_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F && byte != '\\'; }

// Calls kept(run) for runs kept as they are and escaped(byte) for each byte
// written as \xHH, in order.
template <typename Kept, typename Escaped>
void scan(std::string_view bytes, Kept&& kept, Escaped&& escaped) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = i;
        for (;;) {
            while (run < bytes.size() && plain_ascii(static_cast<unsigned char>(bytes[run]))) ++run;
            if (run == bytes.size()) break;
            char32_t c = 0;
            const std::size_t length = decode(bytes.substr(run), c);
            if (length == 0 || must_escape(c)) break;
            run += length;
        }
        if (run > i) kept(bytes.substr(i, run - i));
        if (run == bytes.size()) return;
        char32_t c = 0;
        const std::size_t length = decode(bytes.substr(run), c);
        const std::size_t escaped_bytes = length == 0 ? 1 : length;  // an ill-formed byte goes alone
        for (std::size_t k = 0; k < escaped_bytes; ++k) escaped(static_cast<unsigned char>(bytes[run + k]));
        i = run + escaped_bytes;
    }
}

}  // namespace

void append_inert(std::string& out, std::string_view bytes) {
    scan(
        bytes, [&](std::string_view run) { out.append(run); },
        [&](unsigned char byte) {
            const char escape[] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xF]};
            out.append(escape, sizeof escape);
        });
}

std::string inert(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_inert(out, bytes);
    return out;
}

std::uint64_t inert_length(std::string_view bytes) {
    std::uint64_t length = 0;
    scan(
        bytes, [&](std::string_view run) { length += run.size(); }, [&](unsigned char) { length += 4; });
    return length;
}

std::size_t sequence_boundary(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return bytes.size();
    // A continuation byte with three more before it belongs to no well-formed
    // sequence; otherwise step back to the byte that begins one.
    for (std::size_t cut = at; cut + 3 >= at && cut > 0; --cut) {
        if (!is_continuation(static_cast<unsigned char>(bytes[cut]))) return cut;
    }
    return at;
}

}  // namespace quillon
