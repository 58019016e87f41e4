#include <llvm/Demangle/Demangle.h>

#include <cstdlib>
#include <memory>

#include "report/demangle_microsoft.h"

namespace quillon {

std::optional<std::string> demangle_microsoft(const std::string& mangled) {
    int status = 0;
    // Bytes after the name are passed over, as llvm-undname does: the
    // virtual base tables' names (??_8...@7B...@@@) end in one more '@'
    // than the parser reads.
    const std::unique_ptr<char, decltype(&std::free)> text(
        llvm::microsoftDemangle(mangled.c_str(), nullptr, nullptr, nullptr, &status), &std::free);
    if (status != llvm::demangle_success || text == nullptr) return std::nullopt;
    return std::string(text.get());
}

}  // namespace quillon
