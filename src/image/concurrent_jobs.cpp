#include "image/concurrent_jobs.h"

#include <exception>
#include <system_error>
#include <vector>

#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#include <thread>
#define QUILLON_HAS_THREADS 1
#endif

namespace quillon {

void run_jobs(std::span<const std::function<void()>> jobs) {
    std::vector<std::exception_ptr> failures(jobs.size());
    const auto run_one = [&](std::size_t index) {
        try {
            jobs[index]();
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
#ifdef QUILLON_HAS_THREADS
    if (std::thread::hardware_concurrency() > 1 && jobs.size() > 1) {
        std::vector<std::thread> threads;
        threads.reserve(jobs.size() - 1);
        try {
            for (std::size_t i = 1; i < jobs.size(); ++i) threads.emplace_back(run_one, i);
        } catch (const std::system_error&) {
            // No thread to be had: the rest run here.
            for (std::size_t i = threads.size() + 1; i < jobs.size(); ++i) run_one(i);
        }
        run_one(0);
        for (std::thread& thread : threads) thread.join();
    } else
#endif
    {
        for (std::size_t i = 0; i < jobs.size(); ++i) run_one(i);
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace quillon
