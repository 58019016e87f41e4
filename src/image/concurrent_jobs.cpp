#include "image/concurrent_jobs.h"

#include <exception>
#include <new>
#include <system_error>
#include <vector>

#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#define QUILLON_HAS_THREADS 1
#endif

namespace quillon {
namespace {

void rethrow_first(const std::vector<std::exception_ptr>& failures) {
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

#ifdef QUILLON_HAS_THREADS
bool threads_help(std::size_t jobs) { return jobs > 1 && std::thread::hardware_concurrency() > 1; }
#endif

}  // namespace

void run_jobs(std::span<const std::function<void()>> jobs, bool concurrently) {
    std::vector<std::exception_ptr> failures(jobs.size());
    const auto run_one = [&](std::size_t index) {
        try {
            jobs[index]();
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
#ifdef QUILLON_HAS_THREADS
    if (concurrently && threads_help(jobs.size())) {
        std::vector<std::thread> threads;
        threads.reserve(jobs.size() - 1);
        try {
            for (std::size_t i = 1; i < jobs.size(); ++i) threads.emplace_back(run_one, i);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
            // Thrown past the threads already started, either would end the
            // process: a joinable thread may not be destroyed.
        }
        // No more threads to be had, or no memory for one: the rest run here.
        for (std::size_t i = threads.size() + 1; i < jobs.size(); ++i) run_one(i);
        run_one(0);
        for (std::thread& thread : threads) thread.join();
        rethrow_first(failures);
        return;
    }
#else
    (void)concurrently;
#endif
    for (std::size_t i = 0; i < jobs.size(); ++i) run_one(i);
    rethrow_first(failures);
}

#ifdef QUILLON_HAS_THREADS
namespace {

// The jobs' progress, shared by the threads under one lock.
class PieceSchedule {
public:
    PieceSchedule(std::uint64_t count, std::size_t jobs, std::uint64_t window,
                  const std::function<void(std::uint64_t)>& after_piece)
        : count_(count), window_(window), after_piece_(after_piece), done_(jobs, 0), busy_(jobs, false) {}

    // Runs pieces until every job has done all of its own.
    void work(const std::function<bool(std::size_t job, std::uint64_t piece)>& run) {
        std::unique_lock lock(mutex_);
        for (;;) {
            const std::size_t job = pick();
            if (job == none) {
                if (finished()) return;
                changed_.wait(lock);
                continue;
            }
            busy_[job] = true;
            const std::uint64_t piece = done_[job];
            lock.unlock();
            const bool ok = run(job, piece);
            lock.lock();
            busy_[job] = false;
            done_[job] = ok ? piece + 1 : count_;
            // The pieces every job has now left behind.
            const std::uint64_t behind = *std::min_element(done_.begin(), done_.end());
            while (released_ < behind) after_piece_(released_++);
            changed_.notify_all();
        }
    }

private:
    static constexpr std::size_t none = SIZE_MAX;

    // The job furthest behind that may start its next piece (the first of
    // equals, so the costliest jobs go first in the list).
    std::size_t pick() const {
        std::size_t best = none;
        for (std::size_t job = 0; job < done_.size(); ++job) {
            if (busy_[job] || done_[job] >= count_ || done_[job] - released_ >= window_) continue;
            if (best == none || done_[job] < done_[best]) best = job;
        }
        return best;
    }
    bool finished() const {
        return std::all_of(done_.begin(), done_.end(), [&](std::uint64_t done) { return done >= count_; });
    }

    const std::uint64_t count_;
    const std::uint64_t window_;
    const std::function<void(std::uint64_t)>& after_piece_;
    std::vector<std::uint64_t> done_;  // pieces each job has finished (all, once it failed)
    std::vector<bool> busy_;
    std::uint64_t released_ = 0;  // pieces every job has finished, after_piece called for each
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace
#endif

void run_pieces(std::uint64_t count, std::span<const std::function<void(std::uint64_t piece)>> jobs,
                const std::function<void(std::uint64_t piece)>& after_piece, std::uint64_t window, bool concurrently) {
    std::vector<std::exception_ptr> failures(jobs.size());
    const auto run_piece = [&](std::size_t index, std::uint64_t piece) {
        if (failures[index]) return false;
        try {
            jobs[index](piece);
            return true;
        } catch (...) {
            failures[index] = std::current_exception();
            return false;
        }
    };
#ifdef QUILLON_HAS_THREADS
    if (concurrently && threads_help(jobs.size())) {
        PieceSchedule schedule(count, jobs.size(), window < 1 ? 1 : window, after_piece);
        const auto work = [&] { schedule.work(run_piece); };
        const std::size_t wanted = std::min<std::size_t>(jobs.size(), std::thread::hardware_concurrency());
        std::vector<std::thread> threads;
        threads.reserve(wanted - 1);
        try {
            while (threads.size() + 1 < wanted) threads.emplace_back(work);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
            // No thread, or no memory for one: fewer threads, and any of
            // them runs any job.
        }
        work();
        for (std::thread& thread : threads) thread.join();
        rethrow_first(failures);
        return;
    }
#else
    (void)concurrently;
    (void)window;
#endif
    for (std::uint64_t piece = 0; piece < count; ++piece) {
        for (std::size_t i = 0; i < jobs.size(); ++i) run_piece(i, piece);
        after_piece(piece);
    }
    rethrow_first(failures);
}

}  // namespace quillon
