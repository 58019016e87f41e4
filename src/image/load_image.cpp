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
    const InputFile opened = origin == PathOrigin::Named ? open_named_input(path) : open_found_input(path);
    if (opened.fd < 0) fail(Failure::CannotOpen);
    const std::optional<InputFacts>& facts = opened.facts;
    if (facts && facts->directory) {
        close_input(opened.fd);
        fail(Failure::CannotOpen);
    }
    if (facts) {
        // The mapping takes the descriptor over.
        std::optional<ImageBuffer> mapped;
        try {
            mapped = map_file(opened.fd, *facts, path);
        } catch (...) {
            close_input(opened.fd);
            throw;
        }
        if (mapped) return std::move(*mapped);
    }
    // A stream, or a file that could not be mapped (every file, on Windows):
    // whatever the number of jobs, all that is read into memory at once
    // stays under the one bound.
    File file(input_stream(opened.fd));
    if (!file) fail(Failure::CannotRead);
    return read_whole(file.get(), facts && facts->regular ? facts->size : 0, input_budget());
}

}  // namespace quillon
