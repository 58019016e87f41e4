#include <sys/stat.h>
#include <unistd.h>

#include "image/input_file.h"

namespace quillon {

std::FILE* open_input(const char* path) { return std::fopen(path, "rb"); }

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
