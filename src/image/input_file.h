// Opening the file named on the command line, the one place that knows how
// the platform spells paths and sizes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace quillon {

// `path` is UTF-8 on Windows (converted to the wide form there, so that any
// path opens whatever the code page) and raw bytes elsewhere. Opened for
// reading in binary mode; null when it cannot be opened. For lists of paths.
std::FILE* open_input(const char* path);

// What the file was when it was opened: enough to tell later whether it was
// rewritten, grown or shrunk, or replaced at its path.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t index = 0;  // inode
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
};

struct InputFacts {
    bool directory = false;
    bool regular = false;
    std::uint64_t size = 0;  // of a regular file; 0 otherwise
    FileStamp stamp;
};

// An open file and what one look at it saw. The descriptor is the platform's
// (a C runtime descriptor on Windows); -1 when the path could not be opened.
// `facts` is empty when the platform could not say what was opened.
struct InputFile {
    int fd = -1;
    std::optional<InputFacts> facts;
    // Where fd is -1: the system's error number (EISDIR for a folder), or 0
    // where the file is no regular one and had to be.
    int error = 0;
};

// The file at `path`, whatever it is (a pipe, a device).
InputFile open_named_input(const char* path);

// The same for a path that must name a regular file: anything else there
// (a named pipe, whose opening would wait for a writer; a device) is not
// opened, or, if it took the file's place between the look and the opening,
// is opened without waiting and closed again: -1 then, as when it cannot be
// opened.
InputFile open_found_input(const char* path);

// What the open file `fd` is now, and what the path names now: the look the
// opening takes, taken again after a report to see whether the file changed.
// Nothing when the platform cannot say (or, for the path, nothing is there).
std::optional<InputFacts> input_facts(int fd);
std::optional<InputFacts> path_facts(const char* path);

// The file as a stream to read from, owning `fd`; null (and `fd` closed)
// when that fails.
std::FILE* input_stream(int fd);

void close_input(int fd);

// What tells one folder from another whatever path reaches it (device and
// inode, or volume and file index): a walk that meets a folder it is already
// inside has followed a loop of links. Nothing when the folder cannot be opened.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    auto operator<=>(const FolderIdentity&) const = default;
};
std::optional<FolderIdentity> folder_identity(const char* path);

// Bytes of physical memory, or 0 when the platform cannot say.
std::uint64_t physical_memory();

}  // namespace quillon
