#include "image/concurrent_jobs.h"

#include <exception>
#include <new>
#include <system_error>
#include <vector>

#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#include <barrier>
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

// What the step runs when the last job arrives.
struct AfterPiece {
    const std::function<void(std::uint64_t)>* call;
    std::uint64_t piece = 0;
    void operator()() noexcept { (*call)(piece++); }
};

}  // namespace
#endif

void run_in_step(std::uint64_t count, std::span<const std::function<void(std::uint64_t piece)>> jobs,
                 const std::function<void(std::uint64_t piece)>& after_piece, bool concurrently) {
    std::vector<std::exception_ptr> failures(jobs.size());
    const auto run_piece = [&](std::size_t index, std::uint64_t piece) {
        if (failures[index]) return;
        try {
            jobs[index](piece);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
#ifdef QUILLON_HAS_THREADS
    if (concurrently && threads_help(jobs.size())) {
        std::barrier step(static_cast<std::ptrdiff_t>(jobs.size()), AfterPiece{&after_piece});
        const auto run_all = [&](std::size_t index) {
            for (std::uint64_t piece = 0; piece < count; ++piece) {
                run_piece(index, piece);
                step.arrive_and_wait();
            }
        };
        std::vector<std::thread> threads;
        threads.reserve(jobs.size() - 1);
        try {
            for (std::size_t i = 1; i < jobs.size(); ++i) threads.emplace_back(run_all, i);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
            // No thread, or no memory for one: the jobs that got none run
            // here, beside the first, and leave the count of those the step
            // waits for.
        }
        const std::size_t orphans_from = threads.size() + 1;
        // (The phase these end is the first piece's, which needs the first
        // job's arrival too: the count then drops for the pieces after.)
        for (std::size_t i = orphans_from; i < jobs.size(); ++i) step.arrive_and_drop();
        for (std::uint64_t piece = 0; piece < count; ++piece) {
            run_piece(0, piece);
            for (std::size_t i = orphans_from; i < jobs.size(); ++i) run_piece(i, piece);
            step.arrive_and_wait();
        }
        for (std::thread& thread : threads) thread.join();
        rethrow_first(failures);
        return;
    }
#else
    (void)concurrently;
#endif
    for (std::uint64_t piece = 0; piece < count; ++piece) {
        for (std::size_t i = 0; i < jobs.size(); ++i) run_piece(i, piece);
        after_piece(piece);
    }
    rethrow_first(failures);
}

}  // namespace quillon
