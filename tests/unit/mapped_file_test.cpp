// The bus-error handler of a mapped file: installed for the mapping's
// lifetime, passing faults that are not its own to the handler before it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "image/image_buffer.h"

namespace quillon {
namespace {

volatile std::sig_atomic_t g_previous_calls = 0;
void previous_handler(int) { g_previous_calls = g_previous_calls + 1; }

std::string file_of(std::size_t size) {
    char path[] = "/tmp/quillon-mapped-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    const std::string bytes(size, 'x');
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return path;
}

TEST(MappedFile, ABusErrorElsewhereGoesToTheHandlerBeforeAndTheHandlerLeavesWithTheMapping) {
    struct sigaction previous {};
    previous.sa_handler = previous_handler;
    sigemptyset(&previous.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGBUS, &previous, &saved), 0);
    const std::string path = file_of(8192);
    {
        const ImageBuffer image = load_image(path.c_str());
        ASSERT_EQ(image.size(), 8192u);
        struct sigaction now {};
        sigaction(SIGBUS, nullptr, &now);
        EXPECT_NE(now.sa_handler, previous_handler) << "no handler of its own while mapped";
        // A fault that is not in the mapping (raise() names no address in it).
        g_previous_calls = 0;
        raise(SIGBUS);
        EXPECT_EQ(g_previous_calls, 1);
        EXPECT_EQ(mapped_file_state(), FileState::Intact);
    }
    struct sigaction after {};
    sigaction(SIGBUS, nullptr, &after);
    EXPECT_EQ(after.sa_handler, previous_handler) << "the earlier handler is back after unmapping";
    sigaction(SIGBUS, &saved, nullptr);
    std::remove(path.c_str());
}

TEST(MappedFile, ReadingAPageThatVanishedGivesZerosAndTheTruncation) {
    const std::string path = file_of(3 * 4096);
    {
        const ImageBuffer image = load_image(path.c_str());
        ASSERT_EQ(truncate(path.c_str(), 4096), 0);
        EXPECT_EQ(image.data()[8192], 0);  // a page of zeros in place, no crash
        EXPECT_EQ(mapped_file_state(), FileState::Truncated);
        EXPECT_EQ(mapped_file_final_state(), FileState::Truncated);
    }
    EXPECT_EQ(mapped_file_state(), FileState::Intact);  // cleared at unmap
    std::remove(path.c_str());
}

// A SIGBUS sent to the process while it ignores them (as a parent may leave
// it) is ignored, and the handler stays for the mapping that lives: a page
// that vanishes afterwards is still caught.
TEST(MappedFile, ASentSignalWhileIgnoredLeavesTheWatchArmed) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGBUS, &ignore, &saved), 0);
    const std::string path = file_of(3 * 4096);
    {
        const ImageBuffer image = load_image(path.c_str());
        raise(SIGBUS);
        struct sigaction now {};
        sigaction(SIGBUS, nullptr, &now);
        EXPECT_TRUE((now.sa_flags & SA_SIGINFO) != 0) << "the handler was removed";
        ASSERT_EQ(truncate(path.c_str(), 4096), 0);
        EXPECT_EQ(image.data()[8192], 0);
        EXPECT_EQ(mapped_file_state(), FileState::Truncated);
    }
    struct sigaction after {};
    sigaction(SIGBUS, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN) << "ignored again after unmapping";
    sigaction(SIGBUS, &saved, nullptr);
    std::remove(path.c_str());
}

// Each thread watches its own mapping: a page that vanishes from one file
// is seen by the thread reading it, and by no other.
TEST(MappedFile, SeveralThreadsEachSeeOnlyTheirOwnFile) {
    constexpr int threads = 4;
    std::string paths[threads];
    for (std::string& path : paths) path = file_of(3 * 4096);
    FileState seen[threads];
    FileState after[threads];
    std::atomic<int> mapped{0};
    std::atomic<bool> cut{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < threads; ++i) {
        readers.emplace_back([&, i] {
            {
                const ImageBuffer image = load_image(paths[i].c_str());
                ++mapped;
                while (!cut.load()) std::this_thread::yield();
                volatile std::uint8_t byte = image.data()[8192];  // a page of zeros in the cut file
                (void)byte;
                seen[i] = mapped_file_state();
            }
            after[i] = mapped_file_state();
        });
    }
    while (mapped.load() < threads) std::this_thread::yield();
    ASSERT_EQ(truncate(paths[2].c_str(), 4096), 0);
    cut = true;
    for (std::thread& reader : readers) reader.join();
    for (int i = 0; i < threads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i], i == 2 ? FileState::Truncated : FileState::Intact);
        EXPECT_EQ(after[i], FileState::Intact);
        std::remove(paths[i].c_str());
    }
}

}  // namespace
}  // namespace quillon
