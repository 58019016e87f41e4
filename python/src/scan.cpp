#include "scan.h"

#include <new>
#include <system_error>

namespace quillon::python {
namespace py = pybind11;

Scan::Scan(py::iterator sources, const ScanSettings& settings)
    : sources_(std::move(sources)), settings_(settings), window_(std::size_t{settings.jobs} * 4) {
    try {
        for (unsigned i = 0; i < settings_.jobs; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for still report every file.
        if (threads_.empty()) throw;
    } catch (const std::bad_alloc&) {
        // Likewise when there is no memory for one more.
        if (threads_.empty()) throw;
    }
}

Scan::~Scan() {
    stop_threads();
    // The jobs, with their exported buffers, go with the lock held.
}

void Scan::stop_threads() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    // The threads never take the interpreter's lock, so waiting for them
    // while holding it cannot deadlock; a report under way ends first.
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

// Takes sources until the window is full, each checked at once, its bytes
// exported; a refused one keeps its place and raises when its turn comes.
void Scan::take_sources() {
    while (!sources_ended_) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (jobs_.size() >= window_) return;
        }
        PyObject* item = PyIter_Next(sources_.ptr());
        if (item == nullptr) {
            if (PyErr_Occurred()) throw py::error_already_set();
            sources_ended_ = true;
            return;
        }
        const py::object object = py::reinterpret_steal<py::object>(item);
        auto job = std::make_unique<Job>();
        try {
            job->source.emplace(Source::from(object));
        } catch (py::error_already_set& error) {
            job->refusal = py::reinterpret_borrow<py::object>(error.value());
            job->done = true;
        } catch (const py::builtin_exception& error) {
            error.set_error();
            py::error_already_set raised;
            job->refusal = py::reinterpret_borrow<py::object>(raised.value());
            job->done = true;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
    }
}

void Scan::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Job* job = nullptr;
        changed_.wait(lock, [&] {
            if (stopped_) return true;
            for (std::size_t i = 0; i < jobs_.size(); ++i) {
                Job& candidate = *jobs_[i];
                if (candidate.begun || candidate.done) continue;
                // The file to hand back next always goes; one behind it
                // only while the finished ones hold little memory.
                if (i == 0 || held_memory_ < settings_.memory_for_reports) job = &candidate;
                break;
            }
            return job != nullptr;
        });
        if (stopped_) return;
        job->begun = true;
        const FileSource& source = job->source->file();
        lock.unlock();
        bool out_of_memory = false;
        try {
            report_file_events(source, settings_.scope, job->tape);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
            job->tape.clear();
        }
        lock.lock();
        job->out_of_memory = out_of_memory;
        job->done = true;
        held_memory_ += job->tape.memory();
        changed_.notify_all();
    }
}

py::object Scan::next() {
    // Like a generator's: one caller at a time, as the lock is let go below.
    if (in_next_) throw py::value_error("quillon: scan already executing");
    in_next_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{in_next_};
    take_sources();
    std::unique_ptr<Job> job;
    {
        py::gil_scoped_release unlocked;
        std::unique_lock<std::mutex> lock(mutex_);
        if (!jobs_.empty()) {
            changed_.wait(lock, [&] { return jobs_.front()->done; });
            job = std::move(jobs_.front());
            jobs_.pop_front();
            held_memory_ -= job->tape.memory();
        }
    }
    if (!job) throw py::stop_iteration();
    changed_.notify_all();
    if (job->refusal) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(job->refusal.ptr())), job->refusal.ptr());
        throw py::error_already_set();
    }
    if (job->out_of_memory) throw std::bad_alloc();
    return tape_to_python(job->tape, keys_);
}

}  // namespace quillon::python
