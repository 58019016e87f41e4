#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "image/mapped_file.h"

namespace quillon {
namespace {

// One live mapping as the bus-error handler sees it. Atomics, because the
// handler may run between any two instructions of a reader, on whichever
// thread touched the page.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> start{0};  // 0 while the slot is being filled or emptied
    std::atomic<std::uint64_t> size{0};
    std::atomic<int> fd{-1};  // kept open to see the file's size at any time
    std::atomic<FileState> state{FileState::Intact};
    // Known only to the thread that maps and unmaps.
    std::string path;
    std::uint64_t size_at_load = 0;
    FileStamp at_load;
};

// A fixed table, so that the handler finds the faulting mapping without
// allocating or locking. Parallel runs keep far fewer files open; a mapping
// that finds no free slot is read instead.
constexpr std::size_t slot_count = 256;
std::array<Slot, slot_count> g_slots;

std::atomic<std::uintptr_t> g_page{4096};

// The handler is installed while any mapping lives; installing and removing
// it is serialised, and `previous` is written before the handler can run.
std::mutex g_install_mutex;
std::size_t g_live = 0;
struct sigaction g_previous {};

// The mapping that mapped_file_state() answers for: the latest one this
// thread made.
thread_local Slot* t_current = nullptr;

// Whether the signal was sent (kill, sigqueue) or announces a memory error
// elsewhere, rather than raised by the instruction that faulted: returning
// repeats nothing then.
bool asynchronous(const siginfo_t* info) { return info->si_code <= 0 || info->si_code == BUS_MCEERR_AO; }

// A signal that is not ours goes to whoever handled SIGBUS before us. With no
// one, it must do what it would have done without us, and nothing else:
// ignored when it was ignored, the handler staying for the mappings that
// live; otherwise the default action, which ends the process (a fault is
// repeated on return and meets it; a sent signal is sent again). Never the
// default action left in place while the process goes on, which would let a
// later fault in a live mapping end it.
void pass_on(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_previous;
    const bool has_function = (previous.sa_flags & SA_SIGINFO)
                                  ? previous.sa_sigaction != nullptr
                                  : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
    if (has_function) {
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signal, info, context);
        } else {
            previous.sa_handler(signal);
        }
        return;
    }
    const bool ignored = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
    if (ignored && asynchronous(info)) return;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    // Blocked while this handler runs: delivered, with the default action, as it returns.
    if (asynchronous(info)) raise(SIGBUS);
}

Slot* slot_holding(std::uintptr_t address) {
    for (Slot& slot : g_slots) {
        const std::uintptr_t start = slot.start.load();
        if (start != 0 && address >= start && address - start < slot.size.load()) return &slot;
    }
    return nullptr;
}

// A read from a page that the file no longer reaches, or that the storage
// could not deliver, raises SIGBUS in the thread that read. Put a page of
// zeros in its place and note which it was; the read then completes, and the
// report ends before it prints anything made from it.
void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    Slot* slot = slot_holding(address);
    if (slot == nullptr) {
        pass_on(signal, info, context);
        return;
    }
    const std::uintptr_t start = slot->start.load();
    const std::uintptr_t page_size = g_page.load();
    const std::uintptr_t page = address & ~(page_size - 1);
    struct stat now {};
    const std::uint64_t page_offset = page > start ? page - start : 0;
    const FileState seen = fstat(slot->fd.load(), &now) == 0
                               ? classify_fault(page_offset, static_cast<std::uint64_t>(now.st_size))
                               : FileState::ReadFault;
    if (mmap(reinterpret_cast<void*>(page), page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
        pass_on(signal, info, context);
        return;
    }
    FileState expected = FileState::Intact;
    slot->state.compare_exchange_strong(expected, seen);  // the first fault tells
}

Slot* take_slot() {
    for (Slot& slot : g_slots) {
        bool free = false;
        if (slot.taken.compare_exchange_strong(free, true)) return &slot;
    }
    return nullptr;
}

void watch() {
    const std::lock_guard<std::mutex> lock(g_install_mutex);
    if (g_live++ > 0) return;
    g_page.store(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)));
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    // A signal sent from outside must not cut a write short (EINTR) either.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &g_previous) != 0) {
        // Nothing installed: a fault then ends the process as it would anyway.
        g_previous = {};
        g_previous.sa_handler = SIG_DFL;
    }
}

void unwatch() {
    const std::lock_guard<std::mutex> lock(g_install_mutex);
    if (--g_live > 0) return;
    sigaction(SIGBUS, &g_previous, nullptr);
}

void unmap(std::uint8_t* bytes, std::uint64_t size) {
    Slot* slot = nullptr;
    for (Slot& candidate : g_slots) {
        if (candidate.start.load() == reinterpret_cast<std::uintptr_t>(bytes)) slot = &candidate;
    }
    if (slot == nullptr) return;
    slot->start.store(0);
    slot->size.store(0);
    munmap(bytes, static_cast<std::size_t>(size));
    close(slot->fd.exchange(-1));
    slot->state.store(FileState::Intact);
    slot->path.clear();
    if (t_current == slot) t_current = nullptr;
    slot->taken.store(false);
    unwatch();
}

}  // namespace

std::optional<ImageBuffer> map_file(int fd, const InputFacts& facts, const char* path) {
    const std::uint64_t size = facts.size;
    if (!facts.regular || size == 0 || size > SIZE_MAX) return std::nullopt;
    // Copied before anything is taken: the copy may fail for want of memory.
    std::string kept_path = path;
    Slot* slot = take_slot();
    if (slot == nullptr) return std::nullopt;
    void* bytes = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) {
        slot->taken.store(false);
        return std::nullopt;
    }

    slot->path = std::move(kept_path);
    slot->size_at_load = size;
    slot->at_load = facts.stamp;
    slot->fd.store(fd);
    slot->state.store(FileState::Intact);
    slot->size.store(size);
    watch();
    slot->start.store(reinterpret_cast<std::uintptr_t>(bytes));
    t_current = slot;
    return ImageBuffer(static_cast<std::uint8_t*>(bytes), size, unmap);
}

BusErrorWatch::BusErrorWatch() { watch(); }
BusErrorWatch::~BusErrorWatch() { unwatch(); }

bool releases_a_mapping(ReleaseBytes release) { return release == unmap; }

FileState mapped_file_state() {
    const Slot* slot = t_current;
    return slot == nullptr ? FileState::Intact : slot->state.load(std::memory_order_relaxed);
}

FileState mapped_file_final_state() {
    const Slot* slot = t_current;
    if (slot == nullptr) return FileState::Intact;
    const FileState seen = slot->state.load();
    if (seen != FileState::Intact) return seen;
    const FileStamp& before = slot->at_load;
    const std::optional<InputFacts> now = input_facts(slot->fd.load());
    if (!now) return FileState::ReadFault;
    if (now->size < slot->size_at_load) return FileState::Truncated;
    if (now->size != slot->size_at_load || now->stamp.modified_ns != before.modified_ns ||
        now->stamp.changed_ns != before.changed_ns) {
        return FileState::Changed;
    }
    // Another file put at the path (a rename over it) is a change too; a path
    // that has gone away says nothing about what was read.
    const std::optional<InputFacts> named = path_facts(slot->path.c_str());
    if (named && (named->stamp.device != before.device || named->stamp.index != before.index)) {
        return FileState::Changed;
    }
    return FileState::Intact;
}

}  // namespace quillon
