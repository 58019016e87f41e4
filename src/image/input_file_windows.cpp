#include <sys/stat.h>

#include "image/input_file.h"

namespace quillon {

std::FILE* open_input(const char* path) { return std::fopen(path, "rb"); }

std::optional<InputFacts> input_facts(std::FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) return std::nullopt;
    InputFacts facts;
    facts.directory = (info.st_mode & S_IFMT) == S_IFDIR;
    facts.regular = (info.st_mode & S_IFMT) == S_IFREG;
    if (facts.regular && info.st_size > 0) facts.size = static_cast<std::uint64_t>(info.st_size);
    return facts;
}

std::uint64_t physical_memory() { return 0; }

}  // namespace quillon
