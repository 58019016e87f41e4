#include "cli/ordered_run.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/messages.h"
#include "cli/report_spool.h"
#include "cli/run.h"
#include "image/failure.h"
#include "image/mapped_file.h"

namespace quillon {
namespace {

struct FileJob {
    std::unique_ptr<ReportSpool> spool;  // from the file's start until it is written out
    std::string messages;
    int status = 0;
    bool begun = false;     // a thread has taken it
    bool released = false;  // its spool writes straight out
    bool done = false;
    bool output_failed = false;
    // Memory ran out where not even its message could be made: it is made
    // when the file is written out.
    bool out_of_memory = false;
};

// Every thread, the calling one among them, takes the next file, reports it
// into its spool, and then, if no other thread is doing so, writes out the
// files at the head of the order that are done. So the order costs no
// hand-over between threads in the usual case, and one job runs on the
// calling thread alone.
class OrderedRun {
public:
    OrderedRun(const std::vector<RunFile>& paths, const OrderedRunSettings& settings, std::FILE* out, std::FILE* errors)
        : paths_(paths),
          settings_(settings),
          out_(out),
          errors_(errors),
          files_(paths.size()),
          // Files begun ahead of the one being written: enough to keep every
          // thread busy past a long report, few enough to bound memory.
          window_(std::size_t{settings.jobs} * 4),
          memory_per_report_(std::min(settings.memory_per_report, settings.memory_for_reports / window_)) {}

    int run() {
        std::vector<std::thread> threads;
        try {
            for (unsigned i = 1; i < settings_.jobs && i < paths_.size(); ++i) threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still report every file.
        } catch (const std::bad_alloc&) {
            // Likewise when there is no memory for one more.
        }
        work();
        for (std::thread& thread : threads) thread.join();
        // Reports go out in the stream's large writes; what is left of them, now.
        if (!output_failed_ && (std::fflush(out_) != 0 || std::ferror(out_))) output_failed_ = true;
        if (output_failed_) fail(Failure::WriteFailed);
        return status_;
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            room_.wait(lock, [this] { return stopped_ || next_ >= paths_.size() || next_ < head_ + window_; });
            if (stopped_ || next_ >= paths_.size()) return;
            const std::size_t index = next_++;
            FileJob& file = files_[index];
            file.begun = true;
            try {
                file.spool = std::make_unique<ReportSpool>(out_, memory_per_report_);
            } catch (const std::bad_alloc&) {
                // No room even to hold its report: it fails in its place.
                file.out_of_memory = true;
                file.status = 1;
                file.done = true;
                if (!writing_) write_out(lock);
                continue;
            }
            // At the head already: straight out from the first byte.
            if (index == head_ && !writing_) write_out(lock);
            ReportSpool& spool = *file.spool;

            lock.unlock();
            std::string messages;
            bool output_failed = false;
            bool out_of_memory = false;
            const int status = report(index, spool, messages, output_failed, out_of_memory);
            lock.lock();

            file.messages = std::move(messages);
            file.status = status;
            file.output_failed = output_failed;
            file.out_of_memory = out_of_memory;
            file.done = true;
            if (!writing_) write_out(lock);
        }
    }

    // One file's report into its own spool; its messages are kept for later.
    // Nothing leaves it: an exception would end the thread, and the process.
    int report(std::size_t index, ReportSpool& spool, std::string& messages, bool& output_failed,
               bool& out_of_memory) noexcept {
        try {
            std::optional<TextSink> text;
            std::optional<JsonSink> json;
            ReportTarget target;
            if (settings_.json) {
                target.json = &json.emplace(spool);
            } else {
                target.text = &text.emplace(spool, settings_.color);
                // Lines of --oneline need no heading: each names its file.
                if (!settings_.scope.oneline) target.heading = &spool;
            }
            target.several = true;
            target.scope = settings_.scope;
            target.skip_not_pe = settings_.skip_not_pe;
            target.held_messages = &messages;
            return report_file(paths_[index].path.c_str(), paths_[index].origin, target);
        } catch (const RunFailure&) {
            output_failed = true;  // only the output's failure leaves report_file
        } catch (const std::bad_alloc&) {
            // Where the report itself does not catch it (before it begins, or
            // while its message is made); the message is made later, as a
            // message made now could fail the same way.
            out_of_memory = true;
        }
        return 1;
    }

    // The message of a file that ran out of memory, with a fixed one should
    // even that find no memory.
    void report_out_of_memory(std::size_t index) {
        try {
            const std::string message = failure_message(RunFailure{Failure::OutOfMemory}, paths_[index].path, 0, true);
            report_error(out_, errors_, message);
        } catch (const std::bad_alloc&) {
            report_error(out_, errors_, "error: out of memory\n");
        }
    }

    // Writes out what can be, from the head of the order: releases the head's
    // spool, and once its file is done, ends its report (flush, messages)
    // and moves to the next. Called with the lock held and no other writer;
    // the lock is let go while writing.
    void write_out(std::unique_lock<std::mutex>& lock) {
        writing_ = true;
        while (!stopped_ && head_ < paths_.size()) {
            FileJob& file = files_[head_];
            if (!file.begun) break;  // its thread writes it out
            if (!file.released && file.spool) {
                file.released = true;
                // Reports are separated by one empty line; a skipped file has none.
                const char* separator = printed_any_ && !settings_.json && !settings_.scope.oneline ? "\n" : "";
                lock.unlock();
                const bool written = file.spool->release(separator);
                lock.lock();
                if (!written) {
                    stop_on_output_failure();
                    break;
                }
            }
            if (!file.done) break;  // its thread writes the rest when it is
            if (file.output_failed) {
                stop_on_output_failure();
                break;
            }
            const std::size_t index = head_;
            lock.unlock();
            // Flushed before a message, which must follow the report where
            // both outputs meet; else the stream writes when its buffer fills.
            const bool has_messages = !file.messages.empty() || file.out_of_memory;
            const bool flushed = (!has_messages || std::fflush(out_) == 0) && !std::ferror(out_);
            if (flushed && !file.messages.empty()) report_error(out_, errors_, file.messages);
            if (flushed && file.out_of_memory) report_out_of_memory(index);
            const bool wrote = file.spool && file.spool->wrote_anything();
            lock.lock();
            if (!flushed) {
                stop_on_output_failure();
                break;
            }
            printed_any_ = printed_any_ || wrote;
            status_ = std::max(status_, file.status);
            file.spool.reset();
            file.messages = std::string();
            ++head_;
            room_.notify_all();
        }
        writing_ = false;
    }

    // The output refused a write: no file begins, and every report under way
    // stops at its next write.
    void stop_on_output_failure() {
        output_failed_ = true;
        stopped_ = true;
        for (FileJob& file : files_) {
            if (file.spool) file.spool->abandon();
        }
        room_.notify_all();
    }

    const std::vector<RunFile>& paths_;
    const OrderedRunSettings& settings_;
    std::FILE* out_;
    std::FILE* errors_;
    std::vector<FileJob> files_;
    std::size_t window_;
    std::size_t memory_per_report_;

    std::mutex mutex_;
    std::condition_variable room_;  // the head moved, or the run stopped
    std::size_t next_ = 0;          // the next file a thread takes
    std::size_t head_ = 0;          // the first file not yet written out
    bool writing_ = false;          // a thread is in write_out()
    bool stopped_ = false;
    bool output_failed_ = false;
    bool printed_any_ = false;
    int status_ = 0;
};

}  // namespace

int report_in_order(const std::vector<RunFile>& files, const OrderedRunSettings& settings, std::FILE* out,
                    std::FILE* errors) {
    const BusErrorWatch watch;
    OrderedRun run(files, settings, out, errors);
    return run.run();
}

}  // namespace quillon
