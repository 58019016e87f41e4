// Windows reads the file instead: a mapped view that shrinks raises an
// exception that only structured exception handling could catch. What was
// read stays as it was, so there is nothing to watch.
#include "image/mapped_file.h"

namespace quillon {

std::optional<ImageBuffer> map_file(int, const InputFacts&, const char*) { return std::nullopt; }

BusErrorWatch::BusErrorWatch() = default;
BusErrorWatch::~BusErrorWatch() = default;
bool releases_a_mapping(ReleaseBytes) { return false; }

FileState mapped_file_state() { return FileState::Intact; }

FileState mapped_file_final_state() { return FileState::Intact; }

}  // namespace quillon
