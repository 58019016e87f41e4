// Several files reported by several threads at once, written as if one
// thread had reported them in order: each report whole, under its heading,
// its messages on standard error right after it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/file_list.h"
#include "report/report_scope.h"

namespace quillon {

struct OrderedRunSettings {
    bool json = false;
    bool color = false;
    ReportScope scope;
    bool skip_not_pe = false;
    unsigned jobs = 1;
    // Bytes of one report held in memory while reports before it are
    // written; past it, the rest goes to a temporary file. Lowered so that
    // all the reports under way hold at most memory_for_reports.
    std::size_t memory_per_report = std::size_t{1} << 20;
    std::size_t memory_for_reports = std::size_t{32} << 20;
};

// Reports every file in order onto `out`, messages onto `errors`; yields the
// highest status of the files. Throws RunFailure(WriteFailed) once `out`
// refuses a write, after every thread has stopped.
int report_in_order(const std::vector<RunFile>& files, const OrderedRunSettings& settings, std::FILE* out,
                    std::FILE* errors);

}  // namespace quillon
