// Images that a real compiler and linker produced (tests/real/build.sh, run
// by the build with Debian's mingw-w64 toolchains): the report must show what
// the build put in, and agree with llvm-readobj on every header field, section
// row, imported name and exported name. Both read VirtualSize as the section
// size, and no name in these images lies past it, so the two agree fully.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/facts.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

struct RealImage {
    const char* file;
    const char* machine_line;
    bool pe32_plus;
    const char* subsystem_line;
    const char* expected_part;  // a run of report lines the build must have produced
};

const std::string dll_exports =
    "Exports (2 by name, 7 by ordinal)\n"  // ordinals 1 to 7; 7 is exported by ordinal only
    "  [   2] alpha_close\n"
    "  [   1] alpha_open\n";
const std::string imports_from_realdll = "\n  realdll.dll\n      alpha_open\n      #7\n";

const RealImage images[] = {
    {"realdll-x64.dll", "  machine        : x64 (AMD64) (0x8664)\n", true,
     "  subsystem      : Windows CUI (console) (3)\n", dll_exports.c_str()},
    {"realdll-x86.dll", "  machine        : x86 (i386) (0x014c)\n", false,
     "  subsystem      : Windows CUI (console) (3)\n", dll_exports.c_str()},
    {"realexe-x64.exe", "  machine        : x64 (AMD64) (0x8664)\n", true,
     "  subsystem      : Windows CUI (console) (3)\n", imports_from_realdll.c_str()},
    {"realexe-x86.exe", "  machine        : x86 (i386) (0x014c)\n", false,
     "  subsystem      : Windows CUI (console) (3)\n", imports_from_realdll.c_str()},
    {"gui-x64.exe", "  machine        : x64 (AMD64) (0x8664)\n", true, "  subsystem      : Windows GUI (2)\n",
     "  USER32.dll\n      MessageBoxA\n"},
    {"base-x64.exe", "  machine        : x64 (AMD64) (0x8664)\n", true,
     "  subsystem      : Windows CUI (console) (3)\n", "  image base     : 0x0000000150000000\n"},
    {"efi-x64.efi", "  machine        : x64 (AMD64) (0x8664)\n", true, "  subsystem      : EFI application (10)\n",
     "Imports\nExports (1 by name, 1 by ordinal)\n  [   1] efi_main\n"},  // an empty import table
};

bool is_pe32_plus(const std::string& path) {
    const RunResult r = run_program("llvm-readobj", RunSpec{{"--file-headers", path}, std::nullopt, {}, std::nullopt});
    return r.out.find("Magic: 0x20B") != std::string::npos;
}

struct FileHeader {
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
};

// Read from the bytes themselves, not through the program under test.
FileHeader file_header_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8); };
    const std::size_t header = (std::size_t{u16(dos_field::e_lfanew + 2)} << 16 | u16(dos_field::e_lfanew)) + 4;
    return {u16(header + file_field::Machine), u16(header + file_field::Characteristics)};
}

void expect_agrees_with_readobj(const std::string& path) {
    const RunResult ours = run_quillon({path});
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.err, "");
    const Facts mine = quillon_facts(ours.out);
    EXPECT_GT(mine.size(), 20u) << ours.out;
    EXPECT_EQ(mine, readobj_facts_of(path));
}

TEST(RealImages, ShowWhatTheBuildPutIn) {
#ifndef QUILLON_REAL_IMAGES
    FAIL() << "built without the real images: install g++-mingw-w64-x86-64 and g++-mingw-w64-i686";
#else
    for (const RealImage& image : images) {
        SCOPED_TRACE(image.file);
        const std::string path = std::string(QUILLON_REAL_IMAGES) + "/" + image.file;
        ASSERT_TRUE(std::filesystem::exists(path));
        const RunResult r = run_quillon({path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(image.machine_line), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(image.subsystem_line), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(image.expected_part), std::string::npos) << r.out;
        EXPECT_EQ(is_pe32_plus(path), image.pe32_plus);
        expect_agrees_with_readobj(path);
    }
#endif
}

TEST(RealImages, TheToolsOwnWindowsBuilds) {
    // QUILLON_WINDOWS_EXES: the Windows builds to inspect, separated by ':'.
    const char* listed = std::getenv("QUILLON_WINDOWS_EXES");
    if (listed == nullptr || *listed == '\0') GTEST_SKIP() << "QUILLON_WINDOWS_EXES names the Windows builds";
    std::string paths = listed;
    std::set<std::uint16_t> machines;
    for (std::size_t start = 0, end = 0; start < paths.size(); start = end + 1) {
        end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        const std::string exe = paths.substr(start, end - start);
        SCOPED_TRACE(exe);
        expect_agrees_with_readobj(exe);
        const FileHeader header = file_header_of(exe);
        machines.insert(header.machine);
        // IMAGE_FILE_LARGE_ADDRESS_AWARE: the i686 build gets 4 GiB of
        // address space under a 64-bit Windows, not 2.
        if (header.machine == 0x014c) {
            EXPECT_EQ(header.characteristics & 0x0020, 0x0020) << header.characteristics;
        }
        const RunResult r = run_quillon({exe});
        EXPECT_NE(r.out.find("  subsystem      : Windows CUI (console) (3)\n"), std::string::npos);
        // Standalone: nothing but the system's own DLLs is imported (CNG's
        // bcrypt.dll for the digests of --hashes).
        std::string dlls;
        for (std::size_t at = r.out.find("\n  "); at != std::string::npos; at = r.out.find("\n  ", at + 1)) {
            const std::size_t line_end = r.out.find('\n', at + 1);
            const std::string line = r.out.substr(at + 1, line_end - at - 1);
            if (line.size() > 2 && line[2] != ' ' && line.find(".dll") != std::string::npos) dlls += line + "\n";
        }
        // bcrypt.dll (digests), CRYPT32.dll (signatures) and dbghelp.dll
        // (--demangle's Microsoft names) are part of Windows.
        EXPECT_EQ(dlls, "  bcrypt.dll\n  CRYPT32.dll\n  dbghelp.dll\n  KERNEL32.dll\n  msvcrt.dll\n");
    }
    EXPECT_EQ(machines, (std::set<std::uint16_t>{0x014c, 0x8664})) << "both builds, i686 and x86-64";
}

}  // namespace
}  // namespace testpe
