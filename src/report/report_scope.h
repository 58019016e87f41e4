// What a report holds beyond the headers and sections: what the command
// line asks for, carried whole to the text and the JSON report alike.
#pragma once

#include <cstdint>

#include "report/block_names.h"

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
    // --only: the blocks to show, or 0 for every block the options above
    // ask for. A block named here is shown even where only --all shows it.
    BlockSet only = 0;
    // --oneline: one tab-separated line of facts per file, in place of the report.
    bool oneline = false;

    // Shows only `blocks` (none: every block). Naming a block that reads the
    // whole file asks for it; asking for one adds it to the blocks shown.
    void select(BlockSet blocks) {
        only = blocks;
        if (only == 0) return;
        hashes = hashes || (only & block_bit(Block::Hashes)) != 0;
        signatures = signatures || (only & block_bit(Block::Signatures)) != 0;
        checks = checks || (only & block_bit(Block::Checks)) != 0;
        if (hashes) only |= block_bit(Block::Hashes);
        if (signatures) only |= block_bit(Block::Signatures);
        if (checks) only |= block_bit(Block::Checks);
    }

    // Whether the report shows `block` where the options above show it.
    bool shows(Block block) const { return only == 0 || (only & block_bit(block)) != 0; }
    // Whether it shows a block that only --all shows otherwise.
    bool shows_extra(Block block) const { return only == 0 ? all : (only & block_bit(block)) != 0; }
    // --trust: the roots each signer's chain is checked against; only with
    // `signatures`. Shared by every file's report, read-only.
    const TrustRoots* trust = nullptr;
    // --demangle: C++ names of symbols also shown demangled (JSON: beside
    // the mangled form, in members of their own).
    bool demangle = false;
};

}  // namespace quillon
