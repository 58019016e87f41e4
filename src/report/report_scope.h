// What a report holds beyond the headers and sections: what the command
// line asks for, carried whole to the text and the JSON report alike.
#pragma once

#include <cstdint>

namespace quillon {

class TrustRoots;

struct ReportScope {
    bool summary = false;     // no directories at all
    bool all = false;         // the blocks in full after the default ones (JSON always has them)
    bool hashes = false;      // the file's fingerprints, last of all: they read the whole file
    bool signatures = false;  // the Authenticode signatures, after everything else
    bool checks = false;      // the hardening checks, last of all
    // The checks whose failure fails the run (a CheckSet: bit i for
    // check_definitions()[i]); only with `checks`.
    std::uint32_t required = 0;
    // --trust: the roots each signer's chain is checked against; only with
    // `signatures`. Shared by every file's report, read-only.
    const TrustRoots* trust = nullptr;
};

}  // namespace quillon
