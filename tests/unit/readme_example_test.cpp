// The README's Example shows a command and the report it prints: the command
// must be the one scripts/demo.sh ends with, and the report what the built
// quillon prints for the sample image, so that neither a change to the
// report nor one to the quick start leaves the Example stale.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/run_process.h"

namespace quillon {
namespace {

const std::string source_dir = QUILLON_SOURCE_DIR;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Example {
    std::string command;  // the text between backquotes before "which prints:"
    std::string report;   // the fenced block after it
};

Example example_of(const std::string& readme) {
    Example example;
    const std::size_t section = readme.find("\n## Example\n");
    if (section == std::string::npos) return example;
    const std::size_t prints = readme.find("`, which prints:\n", section);
    if (prints == std::string::npos) return example;
    const std::size_t command_start = readme.rfind('`', prints - 1);
    example.command = readme.substr(command_start + 1, prints - command_start - 1);
    const std::string fence = "```\n";
    const std::size_t report_start = readme.find(fence, prints);
    if (report_start == std::string::npos) return example;
    const std::size_t report_end = readme.find("\n" + fence, report_start + fence.size());
    if (report_end == std::string::npos) return example;
    example.report = readme.substr(report_start + fence.size(), report_end + 1 - report_start - fence.size());
    return example;
}

TEST(ReadmeExample, IsTheDemosLastCommand) {
    const Example example = example_of(read_text(source_dir + "/README.md"));
    ASSERT_FALSE(example.command.empty()) << "README.md's Example names no command before \"which prints:\"";
    const std::string demo = read_text(source_dir + "/scripts/demo.sh");
    EXPECT_TRUE(demo.ends_with("\n" + example.command + "\n")) << example.command;
}

TEST(ReadmeExample, ShowsWhatQuillonPrintsForTheSample) {
    const Example example = example_of(read_text(source_dir + "/README.md"));
    ASSERT_FALSE(example.report.empty()) << "README.md's Example shows no report";
    const testpe::RunResult r = testpe::run_quillon({QUILLON_SAMPLE_IMAGE});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, example.report);
}

}  // namespace
}  // namespace quillon
