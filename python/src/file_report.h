// One file's JSON report as events: what `quillon --json FILE` writes, for
// a file at a path or for bytes held in memory.
#pragma once

#include <cstdint>
#include <string>

#include "report/json_events.h"
#include "report/report_scope.h"

namespace quillon::python {

// Where a report's bytes come from: a path, or bytes that the caller keeps
// alive and unchanged in size until the report ends.
struct FileSource {
    std::string path;  // the bytes of the path, or the name given to bytes in memory
    const std::uint8_t* bytes = nullptr;
    std::uint64_t size = 0;
    bool in_memory = false;
};

// The name a report of bytes in memory gives as its path.
inline constexpr const char* memory_path = "<bytes>";

// Sends the events of the file's report, its object opened and closed, the
// "error" member in it when the report stops; throws only std::bad_alloc
// where the report itself cannot catch it.
void report_file_events(const FileSource& source, ReportScope scope, JsonEvents& events);

}  // namespace quillon::python
