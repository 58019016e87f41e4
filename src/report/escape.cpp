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
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A backslash is escaped only where an x follows it: then every \x of the
// inert form begins an escape, and a Windows path reads as itself.
bool escaped_backslash(std::string_view bytes, std::size_t at) {
    return bytes[at] == '\\' && at + 1 < bytes.size() && bytes[at + 1] == 'x';
}

// Calls kept(run) for runs kept as they are and escaped(byte) for each byte
// written as \xHH, in order.
template <typename Kept, typename Escaped>
void scan(std::string_view bytes, Kept&& kept, Escaped&& escaped) {
    std::size_t run = 0;  // where the run of kept bytes began
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        std::size_t length = 1;
        bool keep = false;
        if (byte >= 0x20 && byte < 0x7F) {
            // Printable ASCII: the common case, kept as it is.
            keep = !escaped_backslash(bytes, at);
        } else {
            char32_t c = 0;
            length = decode(bytes.substr(at), c);
            keep = length != 0 && !must_escape(c);
            if (length == 0) length = 1;  // an ill-formed byte goes alone
        }
        if (!keep) {
            if (at > run) kept(bytes.substr(run, at - run));
            for (std::size_t k = 0; k < length; ++k) escaped(static_cast<unsigned char>(bytes[at + k]));
            run = at + length;
        }
        at += length;
    }
    if (at > run) kept(bytes.substr(run, at - run));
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

std::uint64_t inert_json_length(std::string_view bytes) {
    std::uint64_t length = 0;
    scan(
        bytes,
        [&](std::string_view run) {
            length += run.size();
            for (const char c : run) length += c == '"' || c == '\\';
        },
        [&](unsigned char) { length += 5; });
    return length;
}

std::size_t sequence_boundary(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return bytes.size();
    // A continuation byte with three more before it belongs to no well-formed
    // sequence; otherwise step back to the byte that begins one.
    std::size_t cut = at;
    for (std::size_t back = at; back + 3 >= at && back > 0; --back) {
        if (!is_continuation(static_cast<unsigned char>(bytes[back]))) {
            cut = back;
            break;
        }
    }
    // Nor between a backslash and the x after it, whose escape depends on it.
    if (cut > 1 && bytes[cut - 1] == '\\') --cut;
    return cut;
}

}  // namespace quillon
