// Microsoft names through the system's dbghelp.dll.
#include <windows.h>  // before dbghelp.h, which needs its types

#include <dbghelp.h>

#include <mutex>
#include <vector>

#include "report/demangle.h"
#include "report/demangle_microsoft.h"

namespace quillon {

std::optional<std::string> demangle_microsoft(const std::string& mangled) {
    // Every dbghelp function is single-threaded, and -j reports several files at once.
    static std::mutex dbghelp;
    // One byte more than the room: a text that fills it was cut by the call,
    // which says nothing of it, and is not shown.
    std::vector<char> text(demangled_room + 2);
    DWORD length = 0;
    {
        const std::lock_guard<std::mutex> lock(dbghelp);
        length = UnDecorateSymbolName(mangled.c_str(), text.data(), static_cast<DWORD>(text.size()), UNDNAME_COMPLETE);
    }
    if (length == 0 || length > demangled_room) return std::nullopt;
    return std::string(text.data(), length);
}

}  // namespace quillon
