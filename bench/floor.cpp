// The least a tool that reads many images must do: open each file named in a
// NUL-separated list on standard input, map it, touch its first 4 KiB, close
// it. Prints one number so that the work cannot be optimised away.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

int main() {
    std::uint64_t sum = 0;
    std::string path;
    while (std::getline(std::cin, path, '\0')) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        struct stat info {};
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            const auto size = static_cast<std::size_t>(info.st_size);
            void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (bytes != MAP_FAILED) {
                const auto* p = static_cast<const unsigned char*>(bytes);
                for (std::size_t i = 0; i < size && i < 4096; i += 64) sum += p[i];
                munmap(bytes, size);
            }
        }
        close(fd);
    }
    std::printf("%llu\n", static_cast<unsigned long long>(sum));
    return 0;
}
