// Walks an archive as a report of it would, for bench/archive.sh: every
// member (its offset, size and resolved name) and every symbol of its index
// (its name and its member's offset), one line each on standard output, then
// on standard error the counts and the bytes the decoders read.
//   archive_walk FILE [members|index]   (default: both)
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "image/image_buffer.h"
#include "pe/archive.h"
#include "pe/archive_index.h"

using namespace quillon;

namespace {

std::uint64_t walk_members(const ImageBuffer& file) {
    std::uint64_t count = 0;
    ArchiveMemberCursor cursor(file);
    while (const std::optional<ArchiveMember> member = cursor.next()) {
        std::printf("%" PRIu64 " %" PRIu64 " %.*s\n", member->data_offset, member->size_in_file,
                    static_cast<int>(member->name.size()), member->name.data());
        ++count;
    }
    return count;
}

std::uint64_t walk_index(const ImageBuffer& file) {
    const ArchiveIndexMembers archive = locate_archive_index(file);
    SymbolIndex index;
    if (archive.second_linker) {
        index = second_linker_index(file, *archive.second_linker);
    } else if (archive.first_linker) {
        index = first_linker_index(file, *archive.first_linker);
    } else if (archive.sym64) {
        index = sym64_index(file, *archive.sym64);
    } else {
        return 0;
    }
    SymbolIndexCursor cursor(file, index);
    while (const std::optional<IndexSymbol> symbol = cursor.next()) {
        std::printf("%.*s %" PRIu64 "\n", static_cast<int>(symbol->name.size()), symbol->name.data(),
                    symbol->member_offset.value_or(0));
    }
    return cursor.walked();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [members|index]\n", argv[0]);
        return 2;
    }
    const char* what = argc > 2 ? argv[2] : "both";
    try {
        const ImageBuffer file = load_image(argv[1]);
        std::uint64_t members = 0, symbols = 0;
        if (std::strcmp(what, "index") != 0) members = walk_members(file);
        if (std::strcmp(what, "members") != 0) symbols = walk_index(file);
        std::fprintf(stderr, "members %" PRIu64 " symbols %" PRIu64 " size %" PRIu64 " read %" PRIu64 "\n", members,
                     symbols, file.size(), file.meter().read());
    } catch (const RunFailure& failure) {
        std::fprintf(stderr, "error: failure %d at %" PRIu64 "\n", static_cast<int>(failure.kind), failure.value);
        return 1;
    }
    return 0;
}
