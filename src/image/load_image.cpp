#include <cstdio>
#include <memory>

#include "image/image_buffer.h"
#include "image/input_file.h"
#include "image/mapped_file.h"
#include "image/memory_budget.h"
#include "image/read_whole.h"

namespace quillon {
namespace {

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace

std::uint64_t stream_bound() {
    constexpr std::uint64_t most = std::uint64_t{4} << 30;
    const std::uint64_t half_of_memory = physical_memory() / 2;
    return half_of_memory != 0 && half_of_memory < most ? half_of_memory : most;
}

ImageBuffer load_image(const char* path, PathOrigin origin) {
    File file(origin == PathOrigin::Named ? open_input(path) : open_regular_input(path));
    if (!file) fail(Failure::CannotOpen);

    const std::optional<InputFacts> facts = input_facts(file.get());
    if (facts && facts->directory) fail(Failure::CannotOpen);
    const bool regular = facts && facts->regular && facts->size > 0;
    const std::uint64_t measured = regular ? facts->size : 0;
    if (regular) {
        if (std::optional<ImageBuffer> mapped = map_file(fileno(file.get()), measured, path)) {
            return std::move(*mapped);
        }
    }
    // A stream, or a file that could not be mapped (every file, on Windows):
    // whatever the number of jobs, all that is read into memory at once
    // stays under the one bound.
    return read_whole(file.get(), measured, input_budget());
}

}  // namespace quillon
