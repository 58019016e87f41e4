#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/input_file.h"

namespace quillon {

std::FILE* open_input(const char* path) { return std::fopen(path, "rb"); }

std::FILE* open_regular_input(const char* path) {
    // A look first, so that no device is opened at all (opening some has
    // effects); then the opening, which cannot wait for a pipe's writer, and
    // a second look at what was opened, which may have changed in between.
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

std::optional<InputFacts> input_facts(std::FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) return std::nullopt;
    InputFacts facts;
    facts.directory = S_ISDIR(info.st_mode);
    facts.regular = S_ISREG(info.st_mode);
    if (facts.regular && info.st_size > 0) facts.size = static_cast<std::uint64_t>(info.st_size);
    return facts;
}

std::optional<FolderIdentity> folder_identity(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace quillon
