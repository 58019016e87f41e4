// The message that ends the report of a file, in the text's standard error
// and in the JSON's "error" member alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/failure.h"

namespace quillon {

// The message for `failure` met while reporting `path`, a file of
// `file_size` bytes (0 when it was never loaded), ending in "\n". The path is
// printed in its inert form, like names from the file: with globs over a
// folder of hostile samples, file names are chosen by an attacker too. With
// `name_file`, a message that would not name the file names it first:
// "error: 'PATH': offset 0x... exceeds file size".
std::string failure_message(const RunFailure& failure, std::string_view path, std::uint64_t file_size,
                            bool name_file = false);

// Why a file could not be opened, from a CannotOpen failure's value: "no
// such file or folder", "permission denied"... or the system's own text.
std::string open_reason(std::uint64_t value);

}  // namespace quillon
