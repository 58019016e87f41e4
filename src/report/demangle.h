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

// A longer demangled form is not shown (the name counts as not demangled):
// nested templates make a demangled name far longer than its mangled form,
// and a cut signature would read as a different one. Within the text sink's
// piece, so the sinks copy it at once and never hold a view of it.
inline constexpr std::size_t demangled_room = 32 * 1024;

// The demangled form of `mangled`, or nothing where it is no C++ name this
// tool demangles, fails to demangle, demangles to itself, or passes either
// room above. The result is the demangler's text, still to be written in
// the inert form.
std::optional<std::string> demangle(std::string_view mangled);

}  // namespace quillon
