#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "image/mapped_file.h"

namespace quillon {
namespace {

// The one mapping of the run, as the bus-error handler sees it. Atomics,
// because the handler may run between any two instructions of a reader.
std::atomic<std::uintptr_t> g_start{0};
std::atomic<std::uint64_t> g_size{0};
std::atomic<int> g_fd{-1};  // kept open to see the file's size at any time
std::atomic<FileState> g_state{FileState::Intact};
std::uintptr_t g_page = 4096;

// Known only to the thread that maps and unmaps.
struct Watched {
    std::string path;
    struct stat at_load {};
    struct sigaction previous {};
    bool installed = false;
};
Watched g_watched;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A fault that is not ours goes to whoever handled SIGBUS before us; with no
// one, the default action comes back and the repeated fault ends the process.
void pass_on(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_watched.previous;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

// A read from a page that the file no longer reaches, or that the storage
// could not deliver, raises SIGBUS. Put a page of zeros in its place and
// note which it was; the read then completes, and the report ends before it
// prints anything made from it.
void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t start = g_start.load();
    const std::uint64_t size = g_size.load();
    if (start == 0 || address < start || address - start >= size) {
        pass_on(signal, info, context);
        return;
    }
    const std::uintptr_t page = address & ~(g_page - 1);
    struct stat now {};
    const std::uint64_t page_offset = page > start ? page - start : 0;
    const FileState seen =
        fstat(g_fd.load(), &now) == 0 ? classify_fault(page_offset, static_cast<std::uint64_t>(now.st_size))
                                       : FileState::ReadFault;
    if (mmap(reinterpret_cast<void*>(page), g_page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
        pass_on(signal, info, context);
        return;
    }
    FileState expected = FileState::Intact;
    g_state.compare_exchange_strong(expected, seen);  // the first fault tells
}

void unmap(std::uint8_t* bytes, std::uint64_t size) {
    g_start.store(0);
    g_size.store(0);
    g_state.store(FileState::Intact);
    if (g_watched.installed) sigaction(SIGBUS, &g_watched.previous, nullptr);
    g_watched.installed = false;
    munmap(bytes, static_cast<std::size_t>(size));
    close(g_fd.exchange(-1));
}

}  // namespace

std::optional<ImageBuffer> map_file(int fd, std::uint64_t size, const char* path) {
    if (size == 0 || size > SIZE_MAX) return std::nullopt;
    struct stat at_load {};
    if (fstat(fd, &at_load) != 0) return std::nullopt;
    const int kept = dup(fd);
    if (kept < 0) return std::nullopt;
    void* bytes = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, kept, 0);
    if (bytes == MAP_FAILED) {
        close(kept);
        return std::nullopt;
    }

    g_page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    g_watched.path = path;
    g_watched.at_load = at_load;
    g_fd.store(kept);
    g_state.store(FileState::Intact);
    g_size.store(size);
    g_start.store(reinterpret_cast<std::uintptr_t>(bytes));
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    g_watched.installed = sigaction(SIGBUS, &action, &g_watched.previous) == 0;
    return ImageBuffer(static_cast<std::uint8_t*>(bytes), size, unmap);
}

FileState mapped_file_state() { return g_state.load(std::memory_order_relaxed); }

FileState mapped_file_final_state() {
    const FileState seen = g_state.load();
    if (seen != FileState::Intact || g_start.load() == 0) return seen;
    const struct stat& before = g_watched.at_load;
    struct stat now {};
    if (fstat(g_fd.load(), &now) != 0) return FileState::ReadFault;
    if (now.st_size < before.st_size) return FileState::Truncated;
    if (now.st_size != before.st_size || !same_time(now.st_mtim, before.st_mtim) ||
        !same_time(now.st_ctim, before.st_ctim)) {
        return FileState::Changed;
    }
    // Another file put at the path (a rename over it) is a change too; a path
    // that has gone away says nothing about what was read.
    struct stat named {};
    if (stat(g_watched.path.c_str(), &named) == 0 && (named.st_dev != before.st_dev || named.st_ino != before.st_ino)) {
        return FileState::Changed;
    }
    return FileState::Intact;
}

}  // namespace quillon
