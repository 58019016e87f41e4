/*
 * Opens files and describes them through POSIX calls. Each look, by descriptor or by path, goes
 * through facts_of, so that facts taken at opening and facts taken later can be compared field by
 * field. Descriptors pass to the caller, who ends them with close_input or hands them to
 * input_stream.
 */
#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "image/input_file.h"

namespace quillon {

namespace {

std::int64_t nanoseconds(const timespec& time) {
    // Widened before multiplying, since time_t may be 32 bits: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
}

InputFacts facts_of(const struct stat& info) {
    InputFacts facts;
    facts.directory = S_ISDIR(info.st_mode);
    facts.regular = S_ISREG(info.st_mode);
    // A pipe or device keeps size 0, as does an empty regular file, so size alone does not tell
    // them apart; regular does.
    if (facts.regular && info.st_size > 0) facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.stamp = FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                            nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
    return facts;
}

}  // namespace

std::FILE* open_input(const char* path) { return std::fopen(path, "rb"); }

std::optional<InputFacts> input_facts(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return std::nullopt;
    return facts_of(info);
}

std::optional<InputFacts> path_facts(const char* path) {
    struct stat info {};
    // stat follows symbolic links, so these facts are the target's, as an opened descriptor's are.
    if (stat(path, &info) != 0) return std::nullopt;
    return facts_of(info);
}

InputFile open_named_input(const char* path) {
    InputFile file;
    // Opening a folder for reading succeeds here, so a folder comes back with a valid descriptor,
    // error 0 and facts.directory set. O_NOCTTY keeps a terminal named as input from becoming the
    // controlling one.
    file.fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (file.fd >= 0) {
        file.facts = input_facts(file.fd);
    } else {
        file.error = errno;
    }
    return file;
}

InputFile open_found_input(const char* path) {
    // A look first, so that no device is opened at all (opening some has
    // effects); then the opening, which cannot wait for a pipe's writer, and
    // a second look at what was opened, which may have changed in between.
    // The descriptor stays non-blocking until it is read as a stream; a
    // mapping does not care.
    struct stat info {};
    InputFile file;
    if (stat(path, &info) != 0) {
        file.error = errno;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.error = S_ISDIR(info.st_mode) ? EISDIR : 0;
        return file;
    }
    file.fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) {
        file.error = errno;
        return file;
    }
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(file.fd);
        // A fresh InputFile drops the closed descriptor's number: fd is -1 and error 0, the same
        // answer as for a device seen at the first look.
        return InputFile{};
    }
    // These facts come from the second look, so they describe the file that was opened even if the
    // path was replaced after the first.
    file.facts = facts_of(info);
    return file;
}

std::FILE* input_stream(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* stream = nullptr;
    // Only a descriptor from open_found_input needs the flag cleared; left on, a read could fail
    // with EAGAIN where it should wait.
    if (flags >= 0 && ((flags & O_NONBLOCK) == 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)) {
        stream = fdopen(fd, "rb");
    }
    // fdopen takes over fd only when it succeeds, so on failure it is closed here and the caller
    // must not close it again.
    if (stream == nullptr) close(fd);
    return stream;
}

void close_input(int fd) { close(fd); }

std::optional<FolderIdentity> folder_identity(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot give, which the casts below would turn into an
    // enormous size.
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace quillon
