// C++ names shown demangled (--demangle): Itanium names (_Z..., and __Z...
// with the leading underscore of i686 symbols) through the C++ library's own
// abi::__cxa_demangle, Microsoft names (?...) through LLVM's demangler, or
// the system's UnDecorateSymbolName on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/image_buffer.h"

namespace quillon {

// A longer name is not demangled. The Microsoft toolchain replaces any
// decorated name longer than this by a hash of it, so no real name of that
// form passes it.
inline constexpr std::size_t demangle_input_room = 4096;

// The most text a name may be able to demangle to, for it to be demangled.
// The demanglers build their whole text before returning and cannot be
// stopped, and each back-reference prints again something already printed,
// so a name of L bytes with R back-references demangles to at most L * 2^R
// bytes; a crafted name of a few hundred bytes with dozens of them would
// otherwise expand to gigabytes. Counted loosely (more markers than the
// references themselves), this passes every C++ name of mingw-w64's
// libstdc++ but one (a 214-byte name with 19) and every one of Wine's C++
// runtimes.
inline constexpr std::uint64_t demangle_work_room = 256 * 1024;

// The most nesting markers (see demangle_depth) a Microsoft name may hold,
// for it to be demangled. LLVM's Microsoft demangler prints a class
// template's whole text again at each level that holds it, so its work
// grows with the nesting times the text: a 4,096-byte name of 583 nested
// templates took 10-24 ms, one of 48 levels around 4,000 arguments 5-8 ms,
// and every symbol of a file may name one. At this depth a name costs at
// most about 2-5 ms; the deepest real names measured hold 29 markers (a
// method of a map of vectors of strings in the Microsoft form) and the test
// corpus's 10. Counted loosely, anywhere in the name, so that none can hide.
inline constexpr std::uint64_t microsoft_depth_room = 32;

// The same for an Itanium name. The C++ library's demangler takes time
// linear in the name and its text however deep (30-45 us for 1,000 bytes),
// but recurses once for each level: this keeps its stack shallow. The
// deepest of 44,500 real names (LLVM's and libstdc++'s) hold 30 markers,
// the test corpus's 14.
inline constexpr std::uint64_t itanium_depth_room = 64;

// What one byte a demangler handles counts for on the file's work meter,
// against one for a byte read: the demanglers take 3 to 40 ns a byte of
// name or text (LLVM's Microsoft one that much for each level of nesting),
// a read through the bounds check well under 1 ns. With it the costliest
// names stop a 10 MB file at its budget within a second of demangling,
// while honest files spend 3 to 35 units a byte of the file on it
// (docs/benchmarks.md).
inline constexpr std::uint64_t demangle_byte_weight = 16;

// A longer demangled form is not shown (the name counts as not demangled):
// nested templates make a demangled name far longer than its mangled form,
// and a cut signature would read as a different one. Within the text sink's
// piece, so the sinks copy it at once and never hold a view of it.
inline constexpr std::size_t demangled_room = 32 * 1024;

// The nesting markers of a C++ name, counted anywhere in it, letters of
// identifiers included: for a Microsoft name, every '?' after the first (a
// class template ?$, a symbol as a template argument $1?, a local scope), every
// "$$" (rvalue references, function, array and qualified types as template
// arguments) and every function type behind a pointer or reference (P6, Q8,
// A6...); for an Itanium name, after its prefix, every I (template
// arguments), N (nested name), F (function type), Z (local name), X
// (expression), J (argument pack) and L (literal, or a name inside one). 0
// for any other name.
std::uint64_t demangle_depth(std::string_view mangled);

// The demangled form of `mangled`, or nothing where it is no C++ name this
// tool demangles, fails to demangle, demangles to itself, or passes any room
// above. The result is the demangler's text, still to be written in the
// inert form. The work is charged to `meter`, and past its budget fails with
// ReadBudget: a C++ name's length for the scans that measure it; then,
// before the demangler is called, demangle_byte_weight times its length,
// and after, that weight times the length of the text it gave, each times
// the depth plus one for a Microsoft name and twice for an Itanium one.
std::optional<std::string> demangle(std::string_view mangled, const ReadMeter& meter);

// With --demangle, gives a sink the meter of the file whose blocks it
// writes, for as long as they run, and takes it back after: no sink keeps
// the meter of a file that is gone (an archive member's piece).
template <typename Sink>
class DemangleCharge {
public:
    DemangleCharge(Sink& out, const ImageBuffer& file, bool on) : out_(out) {
        out_.set_demangle(on ? &file.meter() : nullptr);
    }
    ~DemangleCharge() { out_.set_demangle(nullptr); }
    DemangleCharge(const DemangleCharge&) = delete;
    DemangleCharge& operator=(const DemangleCharge&) = delete;

private:
    Sink& out_;
};

}  // namespace quillon
