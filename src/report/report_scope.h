// What a report holds beyond the headers and sections: what the command
// line asks for, carried whole to the text and the JSON report alike.
#pragma once

namespace quillon {

struct ReportScope {
    bool summary = false;     // no directories at all
    bool all = false;         // the blocks in full after the default ones (JSON always has them)
    bool hashes = false;      // the file's fingerprints, last of all: they read the whole file
    bool signatures = false;  // the Authenticode signatures, after everything else
};

}  // namespace quillon
