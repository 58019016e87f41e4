#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "image/mapped_file.h"

namespace quillon {
namespace {

// The one mapping of the run, for the bus-error handler.
std::uintptr_t g_start = 0;
std::uint64_t g_size = 0;
std::uintptr_t g_page = 4096;
const char* g_path = "";
int g_fd = -1;  // kept open to see the file's size at the end
volatile std::sig_atomic_t g_truncated = 0;

// A read from a page that the file no longer reaches raises SIGBUS. Put a
// page of zeros in its place and note it; the read then completes, and the
// report ends before it prints anything made from it.
void on_bus_error(int, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (address < g_start || address - g_start >= g_size) {
        signal(SIGBUS, SIG_DFL);  // not ours: the fault recurs, and kills
        return;
    }
    void* page = reinterpret_cast<void*>(address & ~(g_page - 1));
    if (mmap(page, g_page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
        signal(SIGBUS, SIG_DFL);
        return;
    }
    g_truncated = 1;
}

void unmap(std::uint8_t* bytes, std::uint64_t size) { munmap(bytes, static_cast<std::size_t>(size)); }

}  // namespace

std::optional<ImageBuffer> map_file(int fd, std::uint64_t size, const char* path) {
    if (size == 0 || size > SIZE_MAX) return std::nullopt;
    void* bytes = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) return std::nullopt;

    g_start = reinterpret_cast<std::uintptr_t>(bytes);
    g_size = size;
    g_page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    g_path = path;
    g_fd = dup(fd);
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
    return ImageBuffer(static_cast<std::uint8_t*>(bytes), size, unmap);
}

bool image_truncated() { return g_truncated != 0; }

bool image_shrank_since_load() {
    struct stat info {};
    return g_fd >= 0 && fstat(g_fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) < g_size;
}

void fail_truncated() {
    std::fprintf(stderr, "error: '%s' was truncated while it was read\n", g_path);
    end_run(1);
}

}  // namespace quillon
