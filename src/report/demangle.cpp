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

}  // namespace

std::optional<std::string> demangle(std::string_view mangled) {
    if (mangled.size() > demangle_input_room) return std::nullopt;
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
