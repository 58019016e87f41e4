// Writes the sample images: a PE32+ DLL and a PE32 DLL.
#include <cstdio>
#include <fstream>

#include "support/sample_images.h"

namespace {

// If the open fails, the write does nothing and the stream's state still reports the failure as
// false.
bool write(const char* path, const testpe::Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data().data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <pe32plus-out> <pe32-out>\n", argv[0]);
        return 2;
    }
    // The images are written in turn, and a failure on the first skips the second, leaving its
    // path untouched.
    if (!write(argv[1], testpe::sample_image(true).build()) || !write(argv[2], testpe::sample_image(false).build())) {
        std::perror("make_sample");
        return 1;
    }
    return 0;
}
