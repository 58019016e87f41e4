// Paths go through the wide API, so any name opens whatever the ANSI code
// page; sizes are 64-bit on the i686 build too.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "image/input_file.h"

namespace quillon {

std::FILE* open_input(const char* path) {
    // Strict: a path that is not well-formed UTF-8 names no file, rather than
    // the U+FFFD lookalike of one that might exist.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units) != units) return nullptr;
    return _wfopen(wide.c_str(), L"rb");
}

std::optional<InputFacts> input_facts(std::FILE* file) {
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0) return std::nullopt;
    InputFacts facts;
    facts.directory = (info.st_mode & _S_IFMT) == _S_IFDIR;
    facts.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    if (facts.regular && info.st_size > 0) facts.size = static_cast<std::uint64_t>(info.st_size);
    return facts;
}

std::uint64_t physical_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

}  // namespace quillon
