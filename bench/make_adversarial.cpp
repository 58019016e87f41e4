// Writes an adversarial image for the benchmarks:
//   make_adversarial OUT [--pe32] [--sections N] [--imports N] [--exports N]
//                        [--section-data BYTES] [--overlay BYTES]
//                        [--resources N] [--relocations N]
//   make_adversarial OUT --hostile SHAPE COUNT [SIZE]
//       one of the shapes where work could grow with a count times the file:
//       clr-streams (COUNT stream headers, SIZE bytes without a NUL after),
//       codeview (COUNT entries sharing one RSDS record, SIZE bytes after),
//       version (COUNT entries sharing one record of SIZE empty nodes),
//       export-names (COUNT names of SIZE bytes for one export),
//       relocations (one block of COUNT entries), rich (COUNT Rich entries),
//       repro (a REPRO hash of COUNT bytes);
//   make_adversarial OUT --names FORM COUNT DISTINCT [DEPTH]
//       an x64 object of COUNT symbols naming in turn DISTINCT C++ names of
//       FORM microsoft (4,096 bytes) or itanium (1,000 bytes), nested DEPTH
//       levels (default: --demangle's depth room, the costliest names it
//       takes)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "report/demangle.h"
#include "support/adversarial.h"
#include "support/hostile_images.h"

namespace {

// Letters (no digit, which would count as a back-reference) that tell the
// names apart.
std::string letters(std::uint32_t number) {
    std::string text;
    do {
        text.push_back(static_cast<char>('a' + number % 26));
        number /= 26;
    } while (number != 0);
    return text;
}

std::vector<std::string> costly_names(const std::string& form, std::uint32_t distinct, unsigned depth) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < distinct; ++i) {
        const std::string tag = letters(i);
        if (form == "microsoft") {
            const std::string name = testpe::nested_microsoft_name(depth, 4096 - tag.size());
            names.push_back("?x" + tag + name.substr(2));
        } else {
            const std::string name = testpe::nested_itanium_name(depth, 1000 - tag.size() - 1);
            names.push_back("_Z" + std::to_string(1 + tag.size()) + "f" + tag + name.substr(4));
        }
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s OUT [--pe32] [--sections N] [--imports N] [--exports N] "
                     "[--section-data BYTES] [--overlay BYTES] [--resources N] [--relocations N]\n",
                     argv[0]);
        return 2;
    }
    if ((argc == 6 || argc == 7) && std::strcmp(argv[2], "--names") == 0) {
        const std::string form = argv[3];
        const auto count = static_cast<std::uint32_t>(std::strtoull(argv[4], nullptr, 0));
        const auto distinct = static_cast<std::uint32_t>(std::strtoull(argv[5], nullptr, 0));
        const auto room = form == "microsoft" ? quillon::microsoft_depth_room : quillon::itanium_depth_room;
        const auto depth = static_cast<unsigned>(argc == 7 ? std::strtoull(argv[6], nullptr, 0) : room);
        const testpe::Bytes bytes = testpe::object_naming(costly_names(form, distinct, depth), count);
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data().data()), static_cast<std::streamsize>(bytes.size()));
        return out ? 0 : 1;
    }
    if (argc >= 5 && std::strcmp(argv[2], "--hostile") == 0) {
        const std::string shape = argv[3];
        const auto count = static_cast<std::uint32_t>(std::strtoull(argv[4], nullptr, 0));
        const auto size = static_cast<std::uint32_t>(argc > 5 ? std::strtoull(argv[5], nullptr, 0) : 0);
        testpe::Image image;
        if (shape == "clr-streams")
            image = testpe::clr_streams_without_names(static_cast<std::uint16_t>(count), size);
        else if (shape == "codeview")
            image = testpe::shared_codeview_record(count, size);
        else if (shape == "version")
            image = testpe::shared_version_record(static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(size));
        else if (shape == "export-names")
            image = testpe::names_of_one_export(count, size);
        else if (shape == "relocations")
            image = testpe::one_relocation_block(count);
        else if (shape == "rich")
            image = testpe::long_rich_header(count);
        else if (shape == "repro")
            image = testpe::long_repro_hash(count);
        else {
            std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
            return 2;
        }
        const testpe::Bytes bytes = image.build();
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data().data()), static_cast<std::streamsize>(bytes.size()));
        return out ? 0 : 1;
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
        if (option == "--sections")
            spec.sections = static_cast<std::uint32_t>(value);
        else if (option == "--imports")
            spec.imports = static_cast<std::uint32_t>(value);
        else if (option == "--exports")
            spec.exports = static_cast<std::uint32_t>(value);
        else if (option == "--section-data")
            spec.section_data = value;
        else if (option == "--overlay")
            spec.overlay = value;
        else if (option == "--resources")
            spec.resources = static_cast<std::uint32_t>(value);
        else if (option == "--relocations")
            spec.relocations = static_cast<std::uint32_t>(value);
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
