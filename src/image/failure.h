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
    ReadBudget,          // the report would read (or demangle) more than the file's budget
};

// Why a file could not be opened, kept in a CannotOpen failure's value with
// the system's error number (errno) above it.
enum class OpenProblem : std::uint8_t {
    Other,       // the system's error number says why
    Missing,     // no such file
    Denied,      // no permission
    Folder,      // a folder where a file was wanted
    NotRegular,  // a device, pipe or socket among files found in a list or a folder
};

inline std::uint64_t open_problem_value(OpenProblem problem, int error_number = 0) {
    return static_cast<std::uint64_t>(problem) | static_cast<std::uint64_t>(static_cast<unsigned>(error_number)) << 8;
}
inline OpenProblem open_problem_of(std::uint64_t value) { return static_cast<OpenProblem>(value & 0xff); }
inline int open_error_number_of(std::uint64_t value) { return static_cast<int>((value >> 8) & 0xffffffffu); }

struct RunFailure {
    Failure kind;
    std::uint64_t value = 0;  // the offset of an offset error; the budget; an open_problem_value
};

[[noreturn]] inline void fail(Failure kind, std::uint64_t value = 0) { throw RunFailure{kind, value}; }

}  // namespace quillon
