// The spool that holds a report until its turn: every byte comes out once,
// in order, whether it waited in memory, in the temporary file, or went
// straight out; and a destination that fails is never taken for a success.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/report_spool.h"
#include "cli/temporary_file.h"

namespace quillon {
namespace {

// Flushes first so that bytes still in the stream's buffer are counted, then reads from the start
// to end of file. Reaching the end matters: the stream is left positioned there, and stdio lets a
// write follow a read without a seek only after end of file. A test can therefore look at the
// destination and let the spool go on writing to it.
std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

std::string numbered_lines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(ReportSpool, BytesPastTheCapGoToTheTemporaryFileAndComeBackInOrder) {
    std::FILE* destination = std::tmpfile();
    ASSERT_NE(destination, nullptr);
    {
        ReportSpool spool(destination, 100);
        const std::string held = numbered_lines(0, 50);  // several hundred bytes
        for (std::size_t at = 0; at < held.size(); at += 7) {
            const std::string piece = held.substr(at, 7);
            ASSERT_EQ(spool.write(piece.data(), piece.size()), piece.size());
        }
        // The bound lets memory pass the cap by less than one piece.
        EXPECT_LT(spool.held_in_memory(), 100u + 7u);
        EXPECT_GT(spool.held_in_file(), 0u);
        EXPECT_EQ(spool.held_in_memory() + spool.held_in_file(), held.size());
        EXPECT_EQ(contents(destination), "") << "nothing goes out before the spool's turn";

        ASSERT_TRUE(spool.release("\n"));
        EXPECT_EQ(spool.held_in_memory() + spool.held_in_file(), 0u);
        // Written after the release, these lines must follow the 390 held bytes, with no second
        // separator between them.
        const std::string after = numbered_lines(50, 3);
        ASSERT_EQ(spool.write(after.data(), after.size()), after.size());
        ASSERT_TRUE(spool.flush());
        EXPECT_EQ(contents(destination), "\n" + held + after);
    }
    std::fclose(destination);
}

TEST(ReportSpool, TheSeparatorComesOnlyBeforeAReport) {
    // One row: what is written while the spool holds, what is written once it is released, and all
    // that the destination must then contain.
    struct Case {
        std::string before_release;
        std::string after_release;
        std::string expected;
    };
    const Case cases[] = {
        {"", "", ""},  // a skipped file: no separator either
        {"held\n", "", "\nheld\n"},
        {"", "direct\n", "\ndirect\n"},
        {"held\n", "direct\n", "\nheld\ndirect\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before_release + "|" + c.after_release);
        std::FILE* destination = std::tmpfile();
        ASSERT_NE(destination, nullptr);
        {
            ReportSpool spool(destination, 1 << 20);
            // The empty rows still make this call with a length of 0, so a write of no bytes must
            // not bring the separator out.
            spool.write(c.before_release.data(), c.before_release.size());
            // The separator is handed over before anyone knows whether a report follows. In the
            // third row nothing is held, yet "\ndirect\n" is expected, so it has to wait for the
            // first byte.
            ASSERT_TRUE(spool.release("\n"));
            spool.write(c.after_release.data(), c.after_release.size());
            EXPECT_EQ(spool.wrote_anything(), !c.expected.empty());
        }
        EXPECT_EQ(contents(destination), c.expected);
        std::fclose(destination);
    }
}

TEST(ReportSpool, ADestinationThatRefusesWritesFailsTheReleaseAndTheWritesAfterIt) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Without buffering each write meets the device's error at once; a buffered stream would
    // accept the bytes and fail only when flushed.
    std::setvbuf(full, nullptr, _IONBF, 0);
    {
        ReportSpool spool(full, 16);
        // These are 150 bytes against a cap of 16.
        const std::string held = numbered_lines(0, 20);  // spilled, then refused
        spool.write(held.data(), held.size());
        EXPECT_FALSE(spool.release());
        EXPECT_LT(spool.write("x\n", 2), 2u);
        EXPECT_FALSE(spool.flush());
    }
    {
        // Here no byte was ever refused by the destination: abandon() alone must make the later
        // write and flush fail.
        ReportSpool spool(full, 16);
        spool.abandon();
        EXPECT_EQ(spool.write("x\n", 2), 0u) << "an abandoned spool takes nothing";
        EXPECT_FALSE(spool.flush());
    }
    std::fclose(full);
}

// Writes from the reporting thread while the spool is released from another
// lose no byte and keep their order.
TEST(ReportSpool, WritesDuringTheReleaseKeepTheirOrder) {
    std::FILE* destination = std::tmpfile();
    ASSERT_NE(destination, nullptr);
    {
        // The cap is smaller than one 10-byte piece, so writes made before the release cannot
        // simply stay within it. The 1000 lines are 8,890 bytes, or 889 pieces.
        ReportSpool spool(destination, 8);
        const std::string lines = numbered_lines(0, 1000);
        std::thread writer([&] {
            for (std::size_t at = 0; at < lines.size(); at += 10) {
                const std::string piece = lines.substr(at, 10);
                spool.write(piece.data(), piece.size());
            }
        });
        // Nothing orders this against the writer's start: the release may come before, between or
        // after its writes, and the expected text is the same in each case.
        ASSERT_TRUE(spool.release());
        // The writer must be done before the flush and the comparison, or the last pieces could be
        // missing from what is read.
        writer.join();
        spool.flush();
        EXPECT_EQ(contents(destination), lines);
    }
    std::fclose(destination);
}

// What the process's open descriptors lead to, as the kernel names them
// (a file whose name is gone reads "PATH (deleted)").
std::vector<std::string> open_file_targets() {
    std::vector<std::string> targets;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return targets;
    while (const dirent* entry = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating zero, so the string is built from the length it returns.
        // The entries "." and ".." are not links; readlink fails on them and they are left out.
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0) targets.emplace_back(target, static_cast<std::size_t>(length));
    }
    closedir(fds);
    return targets;
}

// Counts the names in a folder apart from "." and "..", so 0 means that a file made there no
// longer has a name.
std::size_t entries_in(const std::string& folder) {
    std::size_t count = 0;
    DIR* listing = opendir(folder.c_str());
    while (const dirent* entry = readdir(listing)) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++count;
    }
    closedir(listing);
    return count;
}

// Sets TMPDIR for the scope, as it was after.
class TemporaryFolderSetting {
public:
    // No value removes TMPDIR, while an empty string sets it to empty; the two are different cases
    // for the code under test.
    explicit TemporaryFolderSetting(const std::optional<std::string>& value) {
        // The old value is copied because setenv may invalidate the pointer getenv returned.
        if (const char* before = std::getenv("TMPDIR")) before_ = before;
        if (value) {
            setenv("TMPDIR", value->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    ~TemporaryFolderSetting() {
        if (before_) {
            setenv("TMPDIR", before_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

private:
    // Empty when TMPDIR was not set at all, so that the destructor removes it again instead of
    // leaving it set to an empty string.
    std::optional<std::string> before_;
};

// The spill file goes where TMPDIR says (/tmp without it, or when it cannot
// be written to), and its name is gone the moment it is made.
TEST(TemporaryFile, InTmpdirOrElseTmpAndNamelessAtOnce) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/quillon-tmpdir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string chosen = pattern;
    struct Case {
        std::optional<std::string> tmpdir;
        std::string folder;  // where the file must be
    };
    const Case cases[] = {
        {chosen, chosen},
        {std::nullopt, "/tmp"},
        {std::string(), "/tmp"},
        {chosen + "/missing", "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
        // Lives for one pass of the loop, so each case starts from the environment the test was
        // given.
        const TemporaryFolderSetting setting(c.tmpdir);
        std::FILE* file = anonymous_temporary_file();
        ASSERT_NE(file, nullptr);
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        ASSERT_GT(length, 0);
        const std::string where(target, static_cast<std::size_t>(length));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(where.rfind(c.folder + "/quillon-", 0), 0u) << where;
        // The suffix the kernel adds is 10 characters long, its leading space included.
        EXPECT_EQ(where.substr(where.size() - 10), " (deleted)") << where;
        EXPECT_EQ(entries_in(chosen), 0u);
        // Written and read back like any file.
        ASSERT_EQ(std::fputs("held", file), 1);
        // A stream open for both needs a reposition between writing and reading.
        std::rewind(file);
        char back[8] = {};
        EXPECT_EQ(std::fread(back, 1, 4, file), 4u);
        EXPECT_EQ(std::string(back), "held");
        std::fclose(file);
    }
    rmdir(chosen.c_str());
}

TEST(ReportSpool, TheSpillGoesToTheTemporaryFolderOfTheEnvironment) {
    char pattern[] = "/tmp/quillon-spill-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string chosen = pattern;
    // Set before the spool exists, so that it is in force whenever the spill file is made.
    const TemporaryFolderSetting setting(chosen);
    std::FILE* destination = std::tmpfile();
    {
        ReportSpool spool(destination, 100);
        const std::string held = numbered_lines(0, 50);
        ASSERT_EQ(spool.write(held.data(), held.size()), held.size());
        // Without a spill there would be no file to look for below.
        ASSERT_GT(spool.held_in_file(), 0u);
        std::size_t spills_there = 0;
        for (const std::string& target : open_file_targets()) {
            // The prefix includes the chosen folder, so a spill placed directly in /tmp would not
            // be counted.
            if (target.rfind(chosen + "/quillon-", 0) == 0) ++spills_there;
        }
        EXPECT_EQ(spills_there, 1u);
        EXPECT_EQ(entries_in(chosen), 0u);
        ASSERT_TRUE(spool.release());
        EXPECT_EQ(contents(destination), held);
    }
    std::fclose(destination);
    rmdir(chosen.c_str());
}

}  // namespace
}  // namespace quillon
