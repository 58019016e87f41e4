// The fatal endings of a run that are met while the image is read. Each
// writes one line on standard error and ends the process with status 1;
// report lines already written stay on standard output.
#pragma once

#include <cstdint>

namespace quillon {

// "error: offset 0x... exceeds file size": a run of records starting at
// `offset` does not lie wholly inside the file.
[[noreturn]] void fail_offset(std::uint64_t offset);

// "error: cannot open '...'": the path, exactly as the user gave it.
[[noreturn]] void fail_cannot_open(const char* path);

// A read that failed part-way, or a file too large to hold in memory.
[[noreturn]] void fail_cannot_read(const char* path);
[[noreturn]] void fail_too_large(const char* path);

// Ends the run with `status` once its message is written. The program exits;
// an embedder that must outlive a failed run (a fuzzer, say) links its own
// definition instead, so the report code never needs to know.
[[noreturn]] void end_run(int status);

}  // namespace quillon
