// One file's report in a parallel run, held until every report before it has
// been written. The report at the head of the order goes straight to the
// destination; the others stay in memory up to a small cap, then go to an
// anonymous temporary file, so memory does not grow with the size of the
// reports. When no temporary file can be had, the writer waits until its
// report reaches the head instead: the order and every byte stay exact.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "report/report_output.h"

namespace quillon {

class ReportSpool final : public ReportOutput {
public:
    // `destination` is shared by every spool of the run; only the spool at
    // the head writes to it. `memory_cap` bytes are held before spilling.
    ReportSpool(std::FILE* destination, std::size_t memory_cap);
    ~ReportSpool() override;
    ReportSpool(const ReportSpool&) = delete;
    ReportSpool& operator=(const ReportSpool&) = delete;

    // From the thread that makes the report.
    std::size_t write(const char* bytes, std::size_t size) override;
    bool flush() override;

    // From the thread that keeps the order, once every report before this
    // one is written: copies what is held to the destination, after which
    // writes go straight there. `separator` goes first, but only if the
    // report has or gets any bytes at all. False when the destination
    // refused a write.
    bool release(std::string_view separator = {});

    // Whether any byte of the report has been taken.
    bool wrote_anything() const;

    // A destination failure seen elsewhere: every later write fails at once,
    // and a writer waiting for its turn gives up.
    void abandon();

    // What is held in memory and in the temporary file (for the tests).
    std::size_t held_in_memory() const;
    std::uint64_t held_in_file() const;

private:
    bool spill_locked();  // false when there is no temporary file to spill to
    bool copy_held_locked();
    bool write_separator_locked();

    std::FILE* destination_;
    std::size_t memory_cap_;
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    bool direct_ = false;
    bool abandoned_ = false;
    std::string memory_;
    std::FILE* spill_ = nullptr;
    bool spill_broken_ = false;
    std::uint64_t spilled_ = 0;  // bytes known to be in spill_
    std::string separator_;      // owed to the destination before the first byte
    bool wrote_anything_ = false;
};

}  // namespace quillon
