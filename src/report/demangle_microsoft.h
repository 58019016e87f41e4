// The demangler of Microsoft names, one per platform: LLVM's on Linux, the
// system's UnDecorateSymbolName on Windows. Only demangle() calls it, with a
// name that starts with '?' and fits demangle_input_room.
#pragma once

#include <optional>
#include <string>

namespace quillon {

std::optional<std::string> demangle_microsoft(const std::string& mangled);

}  // namespace quillon
