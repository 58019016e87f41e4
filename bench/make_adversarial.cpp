// Writes an adversarial image for the benchmarks:
//   make_adversarial OUT [--pe32] [--sections N] [--imports N] [--exports N]
//                        [--section-data BYTES] [--overlay BYTES]
//                        [--resources N] [--relocations N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/adversarial.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s OUT [--pe32] [--sections N] [--imports N] [--exports N] "
                     "[--section-data BYTES] [--overlay BYTES] [--resources N] [--relocations N]\n",
                     argv[0]);
        return 2;
    }
    testpe::AdversarialSpec spec;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--pe32") {
            spec.pe32_plus = false;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", option.c_str());
            return 2;
        }
        const unsigned long long value = std::strtoull(argv[++i], nullptr, 0);
        if (option == "--sections") spec.sections = static_cast<std::uint32_t>(value);
        else if (option == "--imports") spec.imports = static_cast<std::uint32_t>(value);
        else if (option == "--exports") spec.exports = static_cast<std::uint32_t>(value);
        else if (option == "--section-data") spec.section_data = value;
        else if (option == "--overlay") spec.overlay = value;
        else if (option == "--resources") spec.resources = static_cast<std::uint32_t>(value);
        else if (option == "--relocations") spec.relocations = static_cast<std::uint32_t>(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    const testpe::Bytes bytes = testpe::adversarial_image(spec).build();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data().data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
