#include "cli/ordered_run.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "cli/messages.h"
#include "cli/report_spool.h"
#include "cli/run.h"
#include "image/failure.h"

namespace quillon {
namespace {

struct FileJob {
    std::unique_ptr<ReportSpool> spool;  // while the file is being or waiting to be written
    std::string messages;
    int status = 0;
    bool output_failed = false;
    bool done = false;
};

class OrderedRun {
public:
    OrderedRun(const std::vector<std::string>& paths, const OrderedRunSettings& settings, std::FILE* out,
               std::FILE* errors)
        : paths_(paths), settings_(settings), out_(out), errors_(errors), files_(paths.size()),
          // Files begun ahead of the one being written: enough to keep every
          // thread busy past a long report, few enough to bound memory.
          window_(std::size_t{settings.jobs} * 4) {}

    int run() {
        // The first report goes straight out from its first byte.
        files_[0].spool = std::make_unique<ReportSpool>(out_, settings_.memory_per_report);
        files_[0].spool->release();
        std::vector<std::thread> threads;
        const unsigned wanted = std::min<std::size_t>(settings_.jobs, paths_.size());
        try {
            for (unsigned i = 0; i < wanted; ++i) threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still report every file.
        }
        if (threads.empty()) work_inline_ = true;

        int status = 0;
        bool output_failed = false;
        bool printed_any = false;
        for (std::size_t i = 0; i < paths_.size() && !output_failed; ++i) {
            // With no thread of its own, the file is reported here, straight out.
            if (work_inline_ && !files_[i].spool) {
                files_[i].spool = std::make_unique<ReportSpool>(out_, settings_.memory_per_report);
            }
            ReportSpool* spool = wait_for_start(i);
            // Reports are separated by one empty line; a skipped file has none.
            if (!spool->release(printed_any && !settings_.json ? "\n" : "")) {
                output_failed = true;
                abandon();
            }
            if (work_inline_) report(i);
            FileJob& file = wait_for_end(i);
            if (file.output_failed || std::fflush(out_) != 0 || std::ferror(out_)) output_failed = true;
            printed_any = printed_any || spool->wrote_anything();
            if (!output_failed && !file.messages.empty()) report_error(out_, errors_, file.messages);
            status = std::max(status, file.status);
            finish(i);
        }
        if (output_failed) abandon();
        for (std::thread& thread : threads) thread.join();
        if (output_failed) fail(Failure::WriteFailed);
        return status;
    }

private:
    void work() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stopped_ || next_ >= paths_.size() || next_ < head_ + window_; });
                if (stopped_ || next_ >= paths_.size()) return;
                index = next_++;
            }
            report(index);
        }
    }

    // One file's report into its own spool.
    void report(std::size_t index) {
        ReportSpool* output = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!files_[index].spool) {
                files_[index].spool = std::make_unique<ReportSpool>(out_, settings_.memory_per_report);
            }
            output = files_[index].spool.get();
            if (stopped_) output->abandon();
        }
        changed_.notify_all();

        std::string messages;
        int status = 0;
        bool output_failed = false;
        try {
            TextSink text(*output, settings_.color);
            JsonSink json(*output);
            ReportTarget target;
            if (settings_.json) {
                target.json = &json;
            } else {
                target.text = &text;
                target.heading = output;
            }
            target.several = true;
            target.all = settings_.all;
            target.skip_not_pe = settings_.skip_not_pe;
            target.held_messages = &messages;
            status = report_file(paths_[index].c_str(), settings_.summary, target);
        } catch (const RunFailure&) {
            output_failed = true;  // only the output's failure leaves report_file
        } catch (const std::bad_alloc&) {
            // Out of memory before the report could even begin.
            messages += failure_message(RunFailure{Failure::OutOfMemory}, paths_[index], 0, true);
            status = 1;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            FileJob& file = files_[index];
            file.messages = std::move(messages);
            file.status = status;
            file.output_failed = output_failed;
            file.done = true;
        }
        changed_.notify_all();
    }

    ReportSpool* wait_for_start(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return files_[index].spool != nullptr; });
        return files_[index].spool.get();
    }

    FileJob& wait_for_end(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return files_[index].done; });
        return files_[index];
    }

    void finish(std::size_t index) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            files_[index].spool.reset();
            files_[index].messages = std::string();
            head_ = index + 1;
        }
        changed_.notify_all();
    }

    // The output failed: no file begins, and every report under way stops at
    // its next write.
    void abandon() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
            for (FileJob& file : files_) {
                if (file.spool) file.spool->abandon();
            }
        }
        changed_.notify_all();
    }

    const std::vector<std::string>& paths_;
    const OrderedRunSettings& settings_;
    std::FILE* out_;
    std::FILE* errors_;
    std::vector<FileJob> files_;
    std::size_t window_;
    bool work_inline_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;  // the next file a thread takes
    std::size_t head_ = 0;  // the file being written
    bool stopped_ = false;
};

}  // namespace

int report_in_order(const std::vector<std::string>& paths, const OrderedRunSettings& settings, std::FILE* out,
                    std::FILE* errors) {
    OrderedRun run(paths, settings, out, errors);
    return run.run();
}

}  // namespace quillon
