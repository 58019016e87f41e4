#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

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

// An open input, closed unless something takes it over.
class OpenedInput {
public:
    explicit OpenedInput(int fd) : fd_(fd) {}
    ~OpenedInput() {
        if (fd_ >= 0) close_input(fd_);
    }
    OpenedInput(const OpenedInput&) = delete;
    OpenedInput& operator=(const OpenedInput&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The value of the CannotOpen failure for the system's error number.
std::uint64_t open_problem(int error_number) {
    switch (error_number) {
        case 0: return open_problem_value(OpenProblem::NotRegular);
        case ENOENT: return open_problem_value(OpenProblem::Missing, error_number);
        case EACCES:
        case EPERM: return open_problem_value(OpenProblem::Denied, error_number);
        case EISDIR: return open_problem_value(OpenProblem::Folder, error_number);
        default: return open_problem_value(OpenProblem::Other, error_number);
    }
}

}  // namespace

std::uint64_t stream_bound() {
    constexpr std::uint64_t most = std::uint64_t{4} << 30;
    const std::uint64_t half_of_memory = physical_memory() / 2;
    return half_of_memory != 0 && half_of_memory < most ? half_of_memory : most;
}

ImageBuffer load_image(const char* path, PathOrigin origin) {
    const InputFile opened_file = origin == PathOrigin::Named ? open_named_input(path) : open_found_input(path);
    if (opened_file.fd < 0) fail(Failure::CannotOpen, open_problem(opened_file.error));
    OpenedInput opened(opened_file.fd);
    const std::optional<InputFacts>& facts = opened_file.facts;
    if (facts && facts->directory) fail(Failure::CannotOpen, open_problem_value(OpenProblem::Folder, EISDIR));
    if (facts) {
        if (std::optional<ImageBuffer> mapped = map_file(opened.get(), *facts, path)) {
            opened.release();  // the mapping keeps it
            return std::move(*mapped);
        }
    }
    // A stream, or a file that could not be mapped (every file, on Windows):
    // whatever the number of jobs, all that is read into memory at once
    // stays under the one bound.
    File file(input_stream(opened.release()));
    if (!file) fail(Failure::CannotRead);
    return read_whole(file.get(), facts && facts->regular ? facts->size : 0, input_budget());
}

}  // namespace quillon
