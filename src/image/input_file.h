// Opening the file named on the command line, the one place that knows how
// the platform spells paths and sizes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace quillon {

// `path` is UTF-8 on Windows (converted to the wide form there, so that any
// path opens whatever the code page) and raw bytes elsewhere. Opened for
// reading in binary mode; null when it cannot be opened.
std::FILE* open_input(const char* path);

// The same for a path that must name a regular file: anything else there
// (a named pipe, whose opening would wait for a writer; a device) is not
// opened, or, if it took the file's place between the look and the opening,
// is opened without waiting and closed again. Null then, as when it cannot
// be opened.
std::FILE* open_regular_input(const char* path);

struct InputFacts {
    bool directory = false;
    bool regular = false;
    std::uint64_t size = 0;  // of a regular file; 0 otherwise
};

// What the open stream is; nothing when the platform cannot say.
std::optional<InputFacts> input_facts(std::FILE* file);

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
