// Where a sink's bytes go when they do not go straight into a stdio stream:
// a parallel run gives each file's report its own output, kept in order.
#pragma once

#include <cstddef>

namespace quillon {

class ReportOutput {
public:
    virtual ~ReportOutput() = default;
    // Takes `size` bytes; yields how many were taken (fewer when the output
    // failed).
    virtual std::size_t write(const char* bytes, std::size_t size) = 0;
    // Pushes on what is buffered where that is due; false when the output failed.
    virtual bool flush() = 0;
};

}  // namespace quillon
