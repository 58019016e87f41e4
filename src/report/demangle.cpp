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

}  // namespace

std::optional<std::string> demangle(std::string_view mangled) {
    if (mangled.size() > demangle_input_room) return std::nullopt;
    const bool microsoft = mangled.starts_with("?");
    const std::uint64_t references = microsoft ? microsoft_references(mangled) : itanium_references(mangled);
    if (!expansion_fits(mangled.size(), references)) return std::nullopt;
    // A NUL inside would end the name early for the demanglers, which read C strings.
    if (mangled.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> text;
    if (mangled.starts_with("_Z")) {
        text = demangle_itanium(std::string(mangled));
    } else if (mangled.starts_with("__Z")) {
        // i686 symbols carry one more leading underscore than the name.
        text = demangle_itanium(std::string(mangled.substr(1)));
    } else if (mangled.starts_with("?")) {
        // Only names that begin as a C++ name: __cxa_demangle would also
        // read a bare type ("i" as int), and neither form begins otherwise.
        text = demangle_microsoft(std::string(mangled));
    }
    if (!text || text->empty() || *text == mangled || text->size() > demangled_room) return std::nullopt;
    return text;
}

}  // namespace quillon
