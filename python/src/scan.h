// Many files reported by threads of their own, handed back in the order
// given: the iterator that quillon.scan returns.
#pragma once

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "event_tape.h"
#include "file_report.h"
#include "image/mapped_file.h"
#include "report/report_scope.h"
#include "source.h"
#include "tape_to_python.h"

namespace quillon::python {

struct ScanSettings {
    ReportScope scope;
    unsigned jobs = 1;
    // Memory held by finished reports waiting for their turn; past it no
    // thread begins a file ahead of the one to hand back next.
    std::size_t memory_for_reports = std::size_t{32} << 20;
};

class Scan {
public:
    // Takes the sources from `sources`, an iterator, a few at a time.
    Scan(pybind11::iterator sources, const ScanSettings& settings);
    ~Scan();
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    // The next file's dict; throws pybind11::stop_iteration after the last.
    // Called with the interpreter's lock held.
    pybind11::object next();

private:
    struct Job {
        std::optional<Source> source;  // none when the item was refused
        pybind11::object refusal;      // the exception raised in its place
        EventTape tape;
        bool begun = false;
        bool done = false;
        bool out_of_memory = false;
    };

    void take_sources();
    void work();
    void stop_threads();

    pybind11::iterator sources_;
    bool sources_ended_ = false;
    bool in_next_ = false;  // a caller is in next(), the interpreter's lock let go
    ScanSettings settings_;
    // Files begun ahead of the one handed back next: enough to keep every
    // thread busy past a long report, few enough to bound memory.
    std::size_t window_;
    KeyCache keys_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Job>> jobs_;  // from the next to hand back
    std::size_t held_memory_ = 0;            // of the finished tapes in jobs_
    bool stopped_ = false;
    std::vector<std::thread> threads_;
    BusErrorWatch bus_error_watch_;
};

}  // namespace quillon::python
