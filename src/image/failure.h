// How a report stops short. Every failure travels as one exception type back
// to the driver, which prints its one message and chooses the exit status;
// nothing below the driver prints a message or ends the process.
#pragma once

#include <cstdint>

namespace quillon {

enum class Failure {
    CannotOpen,          // missing, refused, a directory
    CannotRead,          // a read failed part-way (also a page of a mapped file)
    TooLarge,            // does not fit in memory, or a stream past the bound
    Offset,              // a run of records past the end of the file
    BadDosMagic,         // no "MZ"
    MissingPeSignature,  // no "PE\0\0" at e_lfanew
    Truncated,           // the file shrank while it was read
    Changed,             // the file was replaced, rewritten or grew meanwhile
    ReportTooLarge,      // the report would pass its budget
    WriteFailed,         // standard output refused a write
    OutOfMemory,         // an allocation failed
    ReadBudget,          // the decoders would read more than the file's read budget
};

struct RunFailure {
    Failure kind;
    std::uint64_t value = 0;  // the offset of an offset error; the budget
};

[[noreturn]] inline void fail(Failure kind, std::uint64_t value = 0) { throw RunFailure{kind, value}; }

}  // namespace quillon
