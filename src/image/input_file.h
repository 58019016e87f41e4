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

struct InputFacts {
    bool directory = false;
    bool regular = false;
    std::uint64_t size = 0;  // of a regular file; 0 otherwise
};

// What the open stream is; nothing when the platform cannot say.
std::optional<InputFacts> input_facts(std::FILE* file);

// Bytes of physical memory, or 0 when the platform cannot say.
std::uint64_t physical_memory();

}  // namespace quillon
