// Names taken from the image, and paths, are hostile input: printed raw, a
// control character could drive the user's terminal, forge report lines or,
// with a bidirectional override, reorder what the reader sees.
//
// The inert form: the bytes are decoded as UTF-8. A well-formed sequence
// (shortest form, no surrogates, at most U+10FFFF) is kept as it is unless it
// encodes a control character (U+0000-U+001F, U+007F-U+009F) or a
// bidirectional or line-separating format character (U+061C, U+200E, U+200F,
// U+2028, U+2029, U+202A-U+202E, U+2066-U+2069); each byte of such a
// sequence, and each byte that does not begin a well-formed sequence, is
// written as \x and two lowercase hex digits. A backslash is kept, except
// one followed by an x, which is written \x5c: so every \x of the inert form
// begins an escape, and replacing each \xHH by its byte gives back the bytes.
// A Windows path (C:\Users\a.pdb) reads as itself. The result is always
// valid UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// The inert form of `bytes`, appended to `out`.
void append_inert(std::string& out, std::string_view bytes);

// The inert form of `bytes` (for short texts: paths, section names).
std::string inert(std::string_view bytes);

// The length in bytes of the inert form, without building it.
std::uint64_t inert_length(std::string_view bytes);

// The length of the inert form once JSON has escaped it: one more byte for
// each quote and backslash (an escape's \x included).
std::uint64_t inert_json_length(std::string_view bytes);

// A place at or a few bytes before `at` (or the end, if nearer) where `bytes`
// can be cut without splitting a well-formed sequence, so that both halves
// have the same inert form as the whole. `at` must be at least 4.
std::size_t sequence_boundary(std::string_view bytes, std::size_t at);

// Writes the inert form of `bytes` through `write(std::string_view)` in
// pieces of about `piece` bytes, built in `scratch`, so that a name of any
// size costs no more memory than one piece. Each piece is read once, into
// `copy`, and escaped from there: bytes that change while they are written
// (a mapped file rewritten, a buffer another thread writes) still come out
// inert, as the escape never reads them again.
template <typename Write>
void write_inert(std::string_view bytes, std::string& copy, std::string& scratch, std::size_t piece, Write&& write) {
    while (!bytes.empty()) {
        copy.assign(bytes.substr(0, piece + 4));
        const std::size_t cut = sequence_boundary(copy, piece);
        scratch.clear();
        append_inert(scratch, std::string_view(copy).substr(0, cut));
        write(std::string_view(scratch));
        bytes.remove_prefix(cut);
    }
}

}  // namespace quillon
