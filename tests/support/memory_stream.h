// A FILE* that writes into memory, for the sinks' unit tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testpe {

struct MemoryStream {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* file = open_memstream(&buffer, &length);
    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream() {
        std::fclose(file);
        std::free(buffer);
    }
    // What has been written so far.
    std::size_t written() {
        std::fflush(file);
        return length;
    }
    std::string text() {
        std::fflush(file);
        return std::string(buffer, length);
    }
};

}  // namespace testpe
