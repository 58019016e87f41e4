// Paths go through the wide API, so any name opens whatever the ANSI code
// page; sizes are 64-bit on the i686 build too.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "image/input_file.h"

namespace quillon {

namespace {

// Strict: a path that is not well-formed UTF-8 names no file, rather than
// the U+FFFD lookalike of one that might exist.
std::optional<std::wstring> wide_path(const char* path) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units) != units) return std::nullopt;
    return wide;
}

}  // namespace

std::FILE* open_input(const char* path) {
    const std::optional<std::wstring> wide = wide_path(path);
    return wide ? _wfopen(wide->c_str(), L"rb") : nullptr;
}

namespace {

InputFacts facts_of(const struct _stat64& info) {
    InputFacts facts;
    facts.directory = (info.st_mode & _S_IFMT) == _S_IFDIR;
    facts.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    if (facts.regular && info.st_size > 0) facts.size = static_cast<std::uint64_t>(info.st_size);
    // Files are read whole here, never watched: the stamp is not asked for.
    return facts;
}

}  // namespace

std::optional<InputFacts> input_facts(int fd) {
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0) return std::nullopt;
    return facts_of(info);
}

std::optional<InputFacts> path_facts(const char* path) {
    const std::optional<std::wstring> wide = wide_path(path);
    struct _stat64 info {};
    if (!wide || _wstat64(wide->c_str(), &info) != 0) return std::nullopt;
    return facts_of(info);
}

InputFile open_named_input(const char* path) {
    InputFile file;
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide) return file;
    file.fd = _wopen(wide->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (file.fd >= 0) {
        file.facts = input_facts(file.fd);
        return file;
    }
    file.error = errno;
    // A folder does not open as a file: the system says only "denied".
    if (file.error == EACCES) {
        const std::optional<InputFacts> facts = path_facts(path);
        if (facts && facts->directory) file.error = EISDIR;
    }
    return file;
}

InputFile open_found_input(const char* path) {
    // Named pipes are no files of a folder here; a device or a pipe named in
    // a list is refused like one put in a file's place elsewhere.
    InputFile file = open_named_input(path);
    if (file.fd >= 0 && !(file.facts && file.facts->regular)) {
        const bool folder = file.facts && file.facts->directory;
        _close(file.fd);
        return InputFile{-1, std::nullopt, folder ? EISDIR : 0};
    }
    return file;
}

std::FILE* input_stream(int fd) {
    std::FILE* stream = _fdopen(fd, "rb");
    if (stream == nullptr) _close(fd);
    return stream;
}

void close_input(int fd) { _close(fd); }

std::optional<FolderIdentity> folder_identity(const char* path) {
    const std::optional<std::wstring> wide = wide_path(path);
    if (!wide) return std::nullopt;
    // A folder opens only with backup semantics; links are followed to it.
    const HANDLE folder = CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(folder, &info) != 0;
    CloseHandle(folder);
    if (!known || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return FolderIdentity{info.dwVolumeSerialNumber,
                          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::uint64_t physical_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

}  // namespace quillon
