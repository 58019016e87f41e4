#include "report/demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "report/demangle_microsoft.h"

namespace quillon {
namespace {

struct FreeWithFree {
    void operator()(char* text) const { std::free(text); }
};

std::optional<std::string> demangle_itanium(const std::string& mangled) {
    int status = 0;
    const std::unique_ptr<char, FreeWithFree> text(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status));
    if (status != 0 || text == nullptr) return std::nullopt;
    return std::string(text.get());
}

// The back-references of an Itanium name, over-counted: every S..._ and
// T..._ (substitutions and template parameters), and every pack expansion.
std::uint64_t itanium_references(std::string_view name) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "Dp") == 0) ++count;
        if (name[i] != 'S' && name[i] != 'T') continue;
        std::size_t end = i + 1;
        while (end < name.size() &&
               ((name[end] >= '0' && name[end] <= '9') || (name[end] >= 'A' && name[end] <= 'Z'))) {
            ++end;
        }
        if (end < name.size() && name[end] == '_') ++count;
    }
    return count;
}

// A Microsoft name's back-references are single digits: every digit counts.
std::uint64_t microsoft_references(std::string_view name) {
    std::uint64_t count = 0;
    for (const char c : name) count += c >= '0' && c <= '9';
    return count;
}

// Whether L * 2^references stays within demangle_work_room.
bool expansion_fits(std::uint64_t length, std::uint64_t references) {
    if (references >= 64) return false;
    return length <= (demangle_work_room >> references);
}

enum class Form { None, Itanium, ItaniumI686, Microsoft };

// Only names that begin as a C++ name: __cxa_demangle would also read a
// bare type ("i" as int), and neither form begins otherwise.
Form form_of(std::string_view name) {
    if (name.starts_with("_Z")) return Form::Itanium;
    // i686 symbols carry one more leading underscore than the name.
    if (name.starts_with("__Z")) return Form::ItaniumI686;
    if (name.starts_with("?")) return Form::Microsoft;
    return Form::None;
}

std::uint64_t microsoft_depth(std::string_view name) {
    std::uint64_t depth = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '?') {
            ++depth;
        } else if (c == '$' && i + 1 < name.size() && name[i + 1] == '$') {
            ++depth;
            ++i;
        } else if ((c == '6' || c == '8') && std::string_view("ABPQRS").find(name[i - 1]) != std::string_view::npos) {
            ++depth;
        }
    }
    return depth;
}

std::uint64_t itanium_depth(std::string_view name) {
    std::uint64_t depth = 0;
    for (const char c : name) depth += std::string_view("INFZXJL").find(c) != std::string_view::npos;
    return depth;
}

}  // namespace

std::uint64_t demangle_depth(std::string_view mangled) {
    switch (form_of(mangled)) {
        case Form::None: return 0;
        case Form::Itanium: return itanium_depth(mangled.substr(2));
        case Form::ItaniumI686: return itanium_depth(mangled.substr(3));
        case Form::Microsoft: return microsoft_depth(mangled);
    }
    return 0;
}

std::optional<std::string> demangle(std::string_view mangled, const ReadMeter& meter) {
    const Form form = form_of(mangled);
    if (form == Form::None) return std::nullopt;
    if (mangled.size() > demangle_input_room) return std::nullopt;
    // The scans below read the name a few times, as a decoder reads a record.
    meter.add(mangled.size());
    const std::uint64_t references =
        form == Form::Microsoft ? microsoft_references(mangled) : itanium_references(mangled);
    if (!expansion_fits(mangled.size(), references)) return std::nullopt;
    const std::uint64_t depth = demangle_depth(mangled);
    if (depth > (form == Form::Microsoft ? microsoft_depth_room : itanium_depth_room)) return std::nullopt;
    // A NUL inside would end the name early for the demanglers, which read C strings.
    if (mangled.find('\0') != std::string_view::npos) return std::nullopt;
    // LLVM's Microsoft demangler prints a class template's text again at
    // each level that holds it; the C++ library's work is linear in the name
    // and its text however deep, at about twice LLVM's time a byte.
    const std::uint64_t passes = form == Form::Microsoft ? depth + 1 : 2;
    // The name's part before the work, so that a file past its budget stops
    // before it; the text's after.
    meter.add(demangle_byte_weight * passes * mangled.size());
    std::optional<std::string> text;
    switch (form) {
        case Form::None: break;
        case Form::Itanium: text = demangle_itanium(std::string(mangled)); break;
        case Form::ItaniumI686: text = demangle_itanium(std::string(mangled.substr(1))); break;
        case Form::Microsoft: text = demangle_microsoft(std::string(mangled)); break;
    }
    if (text) meter.add(demangle_byte_weight * passes * text->size());
    if (!text || text->empty() || *text == mangled || text->size() > demangled_room) return std::nullopt;
    return text;
}

}  // namespace quillon
