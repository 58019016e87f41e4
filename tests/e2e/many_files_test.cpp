// Runs over many files: folders walked with --recursive, lists of paths with
// --files-from, files skipped with --quiet-errors, and reports made by
// several threads at once that come out exactly as one thread writes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/hostile_images.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

void make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

void put(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("fopen " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void link_to(const std::string& target, const std::string& link) {
    if (symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink " + link);
}

RunResult run_combined(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt) {
    std::vector<std::string> shell{"-c", "exec \"$@\" 2>&1", "bash"};
    for (const std::string& word : quillon_command(args)) shell.push_back(word);
    RunResult result = run_program("bash", RunSpec{shell, std::nullopt, {}, input});
    if (runs_under_runner()) std::erase(result.out, '\r');
    return result;
}

// The message of a one-file run, as a run of several files prints it: named.
std::string named(const std::string& message, const std::string& path) {
    if (message.empty() || message.find("'" + path + "'") != std::string::npos) return message;
    std::string text = message.substr(0, 7);
    text += "'";
    text += path;
    text += "': ";
    text += message.substr(7);
    return text;
}

// What a run over `paths` must print with both streams in one, built from a
// run of each file alone: each report under its heading, one empty line
// between reports, each message right after its report; a run of one file
// prints it as that run does. Files in `skipped` print nothing at all.
struct Expected {
    std::string combined;
    std::string out;
    std::string err;
    int status = 0;
};

Expected expected_run(const std::vector<std::string>& paths, const std::vector<std::string>& options = {},
                      const std::vector<std::string>& skipped = {}) {
    Expected expected;
    const bool json = std::find(options.begin(), options.end(), "--json") != options.end();
    bool first = true;
    for (const std::string& path : paths) {
        if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) continue;
        std::vector<std::string> args = options;
        args.push_back(path);
        const RunResult alone = run_quillon(args);
        std::string report;
        if (!json && paths.size() > 1) {
            if (!first) report += "\n";
            report += "==> ";
            report += path;
            report += " <==\n";
        }
        report += alone.out;
        first = false;
        const std::string message = paths.size() > 1 ? named(alone.err, path) : alone.err;
        expected.out += report;
        expected.err += message;
        expected.combined += report + message;
        expected.status = std::max(expected.status, alone.status);
    }
    return expected;
}

void expect_same(const RunResult& r, const Expected& e, bool combined) {
    if (combined) {
        EXPECT_EQ(r.out, e.combined);
    } else {
        EXPECT_EQ(r.out, e.out);
        EXPECT_EQ(r.err, e.err);
    }
    EXPECT_EQ(r.status, e.status);
}

// A folder of images, other files, links and a loop of links:
//   tree/B.dll           PE32+ (upper case sorts before lower case)
//   tree/a.dll           PE32
//   tree/a.dll.d/c.dll   the PE32 image cut in its imports (an offset error)
//   tree/a.dll.d/loop -> ..   a link back up: a loop when links are followed
//   tree/b-link.dll -> B.dll
//   tree/empty           no bytes
//   tree/notes.txt       text
//   tree/stub.exe        "MZ" without "PE\0\0"
struct Tree {
    std::string root = scratch_directory() + "/tree";
    Tree() {
        make_folder(root);
        make_folder(root + "/a.dll.d");
        put(root + "/B.dll", sample_image(true).build().data());
        put(root + "/a.dll", sample_image(false).build().data());
        put(root + "/a.dll.d/c.dll", cut(sample_image(false).build().data(), 0x800 + 8));
        link_to("..", root + "/a.dll.d/loop");
        link_to("B.dll", root + "/b-link.dll");
        put(root + "/empty", {});
        put(root + "/notes.txt", Bytes(100, 't'));
        Bytes stub(256, 0);
        stub[0] = 'M';
        stub[1] = 'Z';
        stub[60] = 0x80;
        put(root + "/stub.exe", stub);
    }
    ~Tree() { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string at(const std::string& name) const { return root + "/" + name; }
};

TEST(Recursive, RegularFilesInNameOrderLinksSkippedUnlessFollowed) {
    if (runs_under_runner()) GTEST_SKIP() << "symbolic links of Linux; the walk is the same code";
    const Tree tree;
    // "a.dll" sorts before "a.dll.d", whose files come before "b-link.dll".
    const std::vector<std::string> plain = {tree.at("B.dll"), tree.at("a.dll"),     tree.at("a.dll.d/c.dll"),
                                            tree.at("empty"), tree.at("notes.txt"), tree.at("stub.exe")};
    const std::vector<std::string> followed = {tree.at("B.dll"),      tree.at("a.dll"), tree.at("a.dll.d/c.dll"),
                                               tree.at("b-link.dll"), tree.at("empty"), tree.at("notes.txt"),
                                               tree.at("stub.exe")};
    const std::vector<std::string> not_pe = {tree.at("empty"), tree.at("notes.txt"), tree.at("stub.exe")};
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> files;
        std::vector<std::string> skipped;
    };
    const Case cases[] = {
        {{"-r"}, plain, {}},
        {{"--recursive", "-j", "1"}, plain, {}},
        {{"-r", "-L"}, followed, {}},
        {{"-r", "--follow-links", "-q"}, followed, not_pe},
        {{"-r", "--quiet-errors", "--json"}, plain, not_pe},
        {{"-r", "--json", "-L"}, followed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.push_back(tree.root);
        std::vector<std::string> alone_options;
        for (const std::string& option : c.options) {
            if (option == "--json") alone_options.push_back(option);
        }
        const Expected expected = expected_run(c.files, alone_options, c.skipped);
        expect_same(run_quillon(args), expected, false);
        expect_same(run_combined(args), expected, true);
    }
}

TEST(Recursive, FilesAndFoldersMixedInTheGivenOrderAndNothingWithoutTheOption) {
    if (runs_under_runner()) GTEST_SKIP() << "symbolic links of Linux; the walk is the same code";
    const Tree tree;
    // A folder named directly is walked even through a link; a file stays a file.
    link_to(tree.at("a.dll.d"), scratch_directory() + "/linked-folder");
    const std::string linked = scratch_directory() + "/linked-folder";
    const RunResult r = run_quillon({"-r", tree.at("a.dll"), linked, tree.at("B.dll")});
    expect_same(r, expected_run({tree.at("a.dll"), linked + "/c.dll", tree.at("B.dll")}), false);
    unlink(linked.c_str());

    // Without -r a folder is a file that cannot be opened.
    const RunResult plain = run_quillon({tree.root, tree.at("a.dll")});
    expect_same(plain, expected_run({tree.root, tree.at("a.dll")}), false);
    EXPECT_EQ(plain.err, "error: cannot open '" + tree.root + "'\n  it is a folder: -r reports the files under it\n");

    // A folder holding no regular file: nothing to report, and no failure.
    make_folder(tree.at("nothing"));
    const RunResult none = run_quillon({"-r", tree.at("nothing")});
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(none.status, 0);
}

TEST(Recursive, AFolderThatCannotBeReadFailsAsAFileThatCannotBeOpened) {
    if (runs_under_runner()) GTEST_SKIP() << "permissions of Linux";
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    const Tree tree;
    make_folder(tree.at("closed"));
    put(tree.at("closed/x.dll"), sample_image(true).build().data());
    chmod(tree.at("closed").c_str(), 0);
    const RunResult r = run_quillon({"-r", "-q", tree.root});
    chmod(tree.at("closed").c_str(), 0755);
    expect_same(r, expected_run({tree.at("B.dll"), tree.at("a.dll"), tree.at("a.dll.d/c.dll"), tree.at("closed")}),
                false);
}

// A chain of folders, each holding two links to the next and the last a
// link back to the first: 2^levels paths lead to the last folder's file.
//   chain/a.dll
//   chain/d0/l1 -> d1, chain/d0/l2 -> d1, ..., chain/d{levels-1}/l1, l2 -> d{levels}
//   chain/d{levels}/x.dll, chain/d{levels}/back -> ../d0
TEST(Recursive, WithLinksFollowedEachFolderIsEnteredOnce) {
    if (runs_under_runner()) GTEST_SKIP() << "symbolic links of Linux; the walk is the same code";
    constexpr int levels = 16;
    const std::string root = scratch_directory() + "/chain";
    make_folder(root);
    put(root + "/a.dll", sample_image(false).build().data());
    for (int i = 0; i <= levels; ++i) make_folder(root + "/d" + std::to_string(i));
    for (int i = 0; i < levels; ++i) {
        const std::string folder = root + "/d" + std::to_string(i);
        link_to("../d" + std::to_string(i + 1), folder + "/l1");
        link_to("../d" + std::to_string(i + 1), folder + "/l2");
    }
    const std::string last = root + "/d" + std::to_string(levels);
    put(last + "/x.dll", sample_image(true).build().data());
    link_to("../d0", last + "/back");
    // The first path in name order: d0, then l1 at every level.
    std::string first_path = root + "/d0";
    for (int i = 0; i < levels; ++i) first_path += "/l1";
    first_path += "/x.dll";

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"-r", "-L", root}, {root + "/a.dll", first_path}},
        {{"-r", "-L", "-j", "4", "--json", root}, {root + "/a.dll", first_path}},
        // Once in the whole run: named again, or inside a folder walked before.
        {{"-r", "-L", root, root + "/d3", root}, {root + "/a.dll", first_path}},
        // Without -L no link is followed, and every folder named is walked.
        {{"-r", root, last, last}, {root + "/a.dll", last + "/x.dll", last + "/x.dll", last + "/x.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
        const Expected expected =
            expected_run(c.files, json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
        expect_same(run_quillon(c.args), expected, false);
    }
}

// Folders as an ordinary user sees them: one that can be listed but not
// searched (read without execute permission), whose entries cannot be looked
// at, and one that cannot be listed at all. Every entry that cannot be looked
// at fails as a file that cannot be opened; none vanishes from the run.
TEST(Recursive, EntriesThatCannotBeLookedAtFailAsFilesThatCannotBeOpened) {
    if (runs_under_runner()) GTEST_SKIP() << "permissions of Linux";
    // Outside the test's scratch folder, which only root may enter.
    char pattern[] = "/tmp/quillon-permissions-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    const Bytes image = sample_image(true).build().data();
    // listed/ and open/ hold the same: a.dll, b.dll, sub/ (empty), dangling -> missing.
    for (const char* name : {"/listed", "/open"}) {
        const std::string folder = base + name;
        make_folder(folder);
        put(folder + "/a.dll", image);
        put(folder + "/b.dll", image);
        make_folder(folder + "/sub");
        link_to("missing", folder + "/dangling");
    }
    make_folder(base + "/closed");
    put(base + "/closed/c.dll", image);
    ASSERT_EQ(chmod((base + "/listed").c_str(), 0744), 0);  // others: read, no search
    ASSERT_EQ(chmod((base + "/closed").c_str(), 0700), 0);  // others: nothing

    const auto cannot_open = [](const std::vector<std::string>& paths) {
        Expected expected;
        for (const std::string& path : paths) {
            if (paths.size() > 1) expected.out += (expected.out.empty() ? "==> " : "\n==> ") + path + " <==\n";
            // Another user may not search the folders above them.
            expected.err += "error: cannot open '" + path + "'\n  permission denied\n";
        }
        expected.status = 1;
        return expected;
    };
    const std::string listed = base + "/listed";
    const RunResult open_alone = run_quillon({base + "/open/a.dll"});
    ASSERT_EQ(open_alone.status, 0);
    struct Case {
        std::vector<std::string> args;
        Expected expected;
    };
    Expected open_folder;  // the dangling link is skipped, with -L too
    open_folder.out =
        "==> " + base + "/open/a.dll <==\n" + open_alone.out + "\n==> " + base + "/open/b.dll <==\n" + open_alone.out;
    const Case cases[] = {
        // Without -L the link is known as one from the listing, and skipped.
        {{"-r", listed}, cannot_open({listed + "/a.dll", listed + "/b.dll", listed + "/sub"})},
        {{"-r", "-L", listed},
         cannot_open({listed + "/a.dll", listed + "/b.dll", listed + "/dangling", listed + "/sub"})},
        {{"-r", base + "/closed"}, cannot_open({base + "/closed"})},
        {{"-r", "-L", base + "/open"}, open_folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run_quillon(RunSpec{c.args, std::nullopt, {}, std::nullopt, true});
        expect_same(r, c.expected, false);
    }
    std::system(("rm -rf '" + base + "'").c_str());
}

TEST(QuietErrors, OnlyFilesThatAreNoImageAreSkippedAndTheyCostNoStatus) {
    const Tree tree;
    const std::string missing = tree.at("missing.dll");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };
    const std::string good = run_quillon({tree.at("a.dll")}).out;
    const Case cases[] = {
        // One file alone, skipped: nothing at all.
        {{"-q", tree.at("notes.txt")}, "", "", 0},
        {{"-q", "--json", tree.at("stub.exe")}, "", "", 0},
        {{"-q", tree.at("empty"), tree.at("stub.exe")}, "", "", 0},
        // A skipped file leaves no empty line either.
        {{"-q", tree.at("notes.txt"), tree.at("a.dll"), tree.at("empty"), tree.at("a.dll")},
         "==> " + tree.at("a.dll") + " <==\n" + good + "\n==> " + tree.at("a.dll") + " <==\n" + good,
         "",
         0},
        // Other failures are reported, -q or not.
        {{"-q", missing}, "", "error: cannot open '" + missing + "'\n  no such file or folder\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run_quillon(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
    // An image cut inside its tables is an image: reported with its error.
    const RunResult cut_image = run_quillon({"-q", tree.at("a.dll.d/c.dll")});
    EXPECT_EQ(cut_image.status, 1);
    EXPECT_NE(cut_image.out, "");
}

TEST(FilesFrom, ListsFromStandardInputOrAFileAfterTheNamedFiles) {
    const Tree tree;
    const std::string a = tree.at("a.dll"), b = tree.at("B.dll"), c = tree.at("a.dll.d/c.dll");
    const std::string missing = tree.at("missing.dll");
    // Empty entries are skipped; a newline inside a NUL-separated path is part of it.
    // (Windows names hold no newline.)
    const std::string odd = tree.at(runs_under_runner() ? " with blanks .dll" : "new\nline.dll");
    put(odd, sample_image(true).build().data());
    const std::string nul_list = a + std::string(1, '\0') + std::string(2, '\0') + odd + std::string(1, '\0') + c;
    const RunResult nul = run_quillon(RunSpec{{"--json", "-0", "--files-from", "-", b}, std::nullopt, {}, nul_list});
    expect_same(nul, expected_run({b, a, odd, c}, {"--json"}), false);

    const std::string list_path = tree.at("list.txt");
    const std::string newline_list = "\n" + c + "\n\n" + missing + "\n" + a;  // no newline at the end
    put(list_path, Bytes(newline_list.begin(), newline_list.end()));
    const RunResult lines = run_combined({"--files-from=" + list_path, b});
    expect_same(lines, expected_run({b, c, missing, a}), true);

    // The list's folders are walked like named ones.
    make_folder(tree.at("listed"));
    put(tree.at("listed/x.dll"), sample_image(false).build().data());
    put(tree.at("listed/y.dll"), cut(sample_image(false).build().data(), 0x800 + 8));
    const std::string folder_list = tree.at("listed") + "\n";
    const RunResult walked = run_quillon(RunSpec{{"-r", "--files-from", "-"}, std::nullopt, {}, folder_list});
    expect_same(walked, expected_run({tree.at("listed/x.dll"), tree.at("listed/y.dll")}), false);

    // An empty list reports nothing, successfully; a list that cannot be read is a usage error.
    const RunResult empty = run_quillon(RunSpec{{"--files-from", "-"}, std::nullopt, {}, std::string("\n\n")});
    EXPECT_EQ(empty.out + empty.err, "");
    EXPECT_EQ(empty.status, 0);
    const RunResult unreadable = run_quillon({"--files-from", missing});
    EXPECT_EQ(unreadable.out, "");
    EXPECT_EQ(unreadable.err, "error: cannot read the list of files '" + missing + "'\n");
    EXPECT_EQ(unreadable.status, 2);
}

// Paths from a list or a folder name regular files: a named pipe there is
// refused as a file that cannot be opened, where waiting for its writer
// would stall the run for ever; so is a device in a list. A pipe named on
// the command line is read whatever it is.
TEST(FilesFrom, APipeOrADeviceInAListIsRefusedNotWaitedOn) {
    if (runs_under_runner()) GTEST_SKIP() << "named pipes of Linux; Windows reads what it opens";
    const std::string folder = scratch_directory() + "/pipes";
    make_folder(folder);
    const std::string a = folder + "/a.dll", b = folder + "/b.dll", pipe_path = folder + "/pipe";
    put(a, sample_image(true).build().data());
    put(b, sample_image(false).build().data());
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0644), 0);  // no writer, ever
    const std::string list = a + "\n" + pipe_path + "\n/dev/null\n" + b + "\n";
    const RunResult r = run_quillon(RunSpec{{"--files-from", "-"}, std::nullopt, {}, list});
    EXPECT_EQ(r.out, "==> " + a + " <==\n" + run_quillon({a}).out + "\n==> " + pipe_path + " <==\n" +
                         "\n==> /dev/null <==\n" + "\n==> " + b + " <==\n" + run_quillon({b}).out);
    EXPECT_EQ(r.err, "error: cannot open '" + pipe_path +
                         "'\n  not a regular file\nerror: cannot open '/dev/null'\n  not a regular file\n");
    EXPECT_EQ(r.status, 1);
}

// A file found by walking a folder and put in a pipe's place before it is
// opened. The run is held on a pipe named first on the command line (read
// whatever it is) until the walk is over and the swap done.
TEST(Recursive, AFileSwappedForAPipeAfterTheWalkIsRefusedNotWaitedOn) {
    if (runs_under_runner()) GTEST_SKIP() << "named pipes of Linux; Windows reads what it opens";
    const std::string folder = scratch_directory() + "/swapped";
    make_folder(folder);
    const std::string gate = scratch_directory() + "/gate", walked = folder + "/x.dll";
    put(walked, sample_image(false).build().data());
    ASSERT_EQ(mkfifo(gate.c_str(), 0644), 0);
    const Bytes image = sample_image(true).build().data();

    std::thread writer([&] {
        // Returns once quillon opens the gate: the walk, which comes first, is over.
        const int fd = open(gate.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string swap = folder + "/swap";
        if (mkfifo(swap.c_str(), 0644) == 0) rename(swap.c_str(), walked.c_str());
        for (std::size_t at = 0; at < image.size();) {
            const ssize_t put_bytes = write(fd, image.data() + at, image.size() - at);
            if (put_bytes <= 0) break;
            at += static_cast<std::size_t>(put_bytes);
        }
        close(fd);
    });
    const RunResult r = run_quillon({"-r", "-j", "1", "--summary", gate, folder});
    // Should quillon never have opened the gate, the writer is let go.
    const int unblock = open(gate.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) close(unblock);

    const std::string gate_report = run_quillon({"--summary", write_temp_file("gate.dll", image)}).out;
    EXPECT_EQ(r.out, "==> " + gate + " <==\n" + gate_report + "\n==> " + walked + " <==\n");
    EXPECT_EQ(r.err, "error: cannot open '" + walked + "'\n  not a regular file\n");
    EXPECT_EQ(r.status, 1);
}

// A few dozen files, good and failing, small and one past its report's
// budget (over 16 MiB of text, so that it is spilled to a temporary file
// while it waits its turn): any number of jobs prints the same bytes, each
// report whole, each message after its report.
TEST(Jobs, AnyNumberOfJobsPrintsTheSameBytesInTheSameOrder) {
    const std::string folder = scratch_directory() + "/jobs";
    make_folder(folder);
    std::vector<std::string> paths;
    const Bytes pe32_plus = sample_image(true).build().data();
    const Bytes pe32 = sample_image(false).build().data();
    for (int i = 0; i < 30; ++i) {
        const std::string path = folder + "/" + std::to_string(i) + ".dll";
        switch (i % 6) {
            case 0: put(path, pe32_plus); break;
            case 1: put(path, pe32); break;
            case 2: put(path, cut(pe32, 0x800 + 8 + static_cast<std::size_t>(i))); break;  // offset error
            case 3: put(path, Bytes(static_cast<std::size_t>(i) * 10, 'x')); break;        // no image
            case 4: break;                                                                 // missing
            case 5: put(path, cut(pe32_plus, 0x200)); break;                               // headers only
        }
        paths.push_back(path);
    }
    const std::string amplifying = folder + "/amplifying.dll";
    put(amplifying, overlapping_imports(2000, 50000).build().data());
    paths.insert(paths.begin() + 7, amplifying);

    // Every option that changes what a report holds reaches every job.
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"--json"}, {"--all", "--hashes", "--signatures"}, {"--json", "--hashes", "--signatures"}};
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(options.empty() ? std::string("text") : options[0] + " " + std::to_string(options.size()));
        const Expected expected = expected_run(paths, options);
        for (const char* jobs : {"1", "2", "4", "16"}) {
            SCOPED_TRACE(jobs);
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-j", jobs});
            args.insert(args.end(), paths.begin(), paths.end());
            expect_same(run_quillon(args), expected, false);
            expect_same(run_combined(args), expected, true);
        }
    }
}

TEST(Jobs, AFailedWriteEndsTheRunWithOneMessage) {
    if (runs_under_runner()) GTEST_SKIP() << "Linux devices; the native build covers them";
    const std::string path = write_temp_file("full-jobs.dll", sample_image(true).build().data());
    for (const char* jobs : {"1", "4"}) {
        for (const char* format : {"--summary", "--json"}) {
            SCOPED_TRACE(std::string(jobs) + format);
            std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > /dev/full", quillon_path(), format, "-j", jobs};
            for (int i = 0; i < 20; ++i) args.push_back(path);
            const RunResult r = run_program("sh", RunSpec{args, std::nullopt, {}, std::nullopt});
            EXPECT_EQ(r.err, "error: cannot write the report to standard output\n");
            EXPECT_EQ(r.status, 1);
        }
    }
}

}  // namespace
}  // namespace testpe
