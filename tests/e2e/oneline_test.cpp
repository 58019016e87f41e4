// --oneline: one tab-separated line per file, in the order of the files,
// whatever the jobs; a failure is a line of its own; a path cannot break
// the columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expect.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

// The sample DLL's columns after its path: 4 sections; KERNEL32 (3 names),
// WS2_32 (2 ordinals), USER32 (2, from its IAT); 2 export names.
const std::string sample_columns = "\tPE32+\tDLL\tx64\twindows_gui\t2026-10-10T05:26:22Z\t4\t3\t7\t2\tunsigned\t0\t0";

TEST(OneLine, OneLinePerFileInOrderForAnyJobs) {
    const std::string dll = write_temp_file("oneline.dll", sample_image(true).build().data());
    Image efi = sample_image(false);
    efi.Subsystem = 10;
    efi.Characteristics = 0x0102;  // executable, no DLL
    efi.TimeDateStamp = 0;
    const std::string efi_path = write_temp_file("oneline.efi", efi.build().data());
    Image driver = sample_image(true);
    driver.Subsystem = 1;
    driver.Characteristics = 0x0022;
    const std::string driver_path = write_temp_file("oneline.sys", driver.build().data());
    const std::string text = write_temp_file("oneline.txt", std::vector<std::uint8_t>(100, 'x'));

    const std::string expected = dll + sample_columns + "\n" + text + "\terror\tbad_dos_magic\n" + efi_path +
                                 "\tPE32\tEFI\tx86\tefi_application\t-\t4\t3\t7\t2\tunsigned\t0\t0\n" + driver_path +
                                 "\tPE32+\tdriver\tx64\tnative\t2026-10-10T05:26:22Z\t4\t3\t7\t2\tunsigned\t0\t0\n";
    for (const char* jobs : {"1", "2", "5"}) {
        SCOPED_TRACE(jobs);
        const RunResult r = run_quillon({"--oneline", "-j", jobs, dll, text, efi_path, driver_path});
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "error: '" + text + "': not a PE file (bad DOS magic)\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST(OneLine, APathKeepsToItsColumn) {
    // A tab or a line end in a file's name is shown escaped, so cut and sort
    // still see one line of fixed columns. (Windows allows neither in a name.)
    if (runs_under_runner()) GTEST_SKIP() << "no tab or line end in a Windows file name";
    const std::string path = write_temp_file("one\tline\nname.dll", sample_image(true).build().data());
    const std::string shown =
        path.substr(0, path.size() - std::string("one\tline\nname.dll").size()) + "one\\x09line\\x0aname.dll";
    const RunResult r = run_quillon({"--oneline", path});
    EXPECT_EQ(r.out, shown + sample_columns + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(OneLine, HashesSignaturesAndChecksAddTheirColumns) {
    const std::string dll = write_temp_file("oneline-more.dll", sample_image(true).build().data());
    const RunResult r = run_quillon({"--oneline", "--signatures", "--require", "aslr,nx", dll});
    // The sample DLL has no DYNAMIC_BASE, no load configuration and no signature.
    EXPECT_EQ(r.out, dll + sample_columns + "\tunsigned\taslr,cfg,cet_shadow_stack,stack_cookie,force_integrity\n");
    EXPECT_EQ(r.err, "error: '" + dll + "' fails the required checks: aslr\n");
    EXPECT_EQ(r.status, 3);
    const RunResult hashes = run_quillon({"--oneline", "--hashes", dll});
    const std::vector<std::string> columns = [&] {
        std::vector<std::string> split;
        std::size_t start = 0;
        for (std::size_t tab; (tab = hashes.out.find('\t', start)) != std::string::npos; start = tab + 1) {
            split.push_back(hashes.out.substr(start, tab - start));
        }
        split.push_back(hashes.out.substr(start));
        return split;
    }();
    ASSERT_EQ(columns.size(), 15u) << hashes.out;
    EXPECT_EQ(hashes.out.substr(0, dll.size() + sample_columns.size()), dll + sample_columns);
    const auto hex_digits = [](const std::string& text) {
        return text.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    EXPECT_EQ(columns[13].size(), 64u);  // SHA-256
    EXPECT_TRUE(hex_digits(columns[13])) << columns[13];
    ASSERT_EQ(columns[14].size(), 33u);  // the imphash, and the line end
    EXPECT_TRUE(hex_digits(columns[14].substr(0, 32))) << columns[14];
    EXPECT_EQ(columns[14].back(), '\n');
}

TEST(OneLine, OptionsThatShapeAReportAreUsageErrors) {
    const std::string dll = write_temp_file("oneline-usage.dll", sample_image(true).build().data());
    for (const char* other : {"--json", "--all", "--summary", "--only=imports", "--demangle"}) {
        SCOPED_TRACE(other);
        const RunResult r = run_quillon({"--oneline", other, dll});
        EXPECT_EQ(r.out, "");
        const std::string word = std::string(other).substr(0, std::string(other).find('='));
        const std::string line = "error: --oneline cannot be used with " + word + "\n";
        EXPECT_EQ(r.err.substr(0, line.size()), line);
        EXPECT_EQ(r.err.substr(line.size(), 7), "usage: ");
        EXPECT_EQ(r.status, 2);
    }
}

}  // namespace
}  // namespace testpe
