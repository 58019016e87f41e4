// Whole reports of well-formed images, in both colour modes.
#include <gtest/gtest.h>

#include "e2e/expect.h"
#include "support/run_process.h"
#include "support/sample_images.h"

namespace testpe {
namespace {

// The headers of sample_image(), up to the section table.
std::string sample_headers(bool pe32_plus) {
    // The marks in braces are not report text: render() resolves them for one colour mode, so a
    // single expected string serves both. {R}, for example, becomes \x1b[0m with colour and
    // nothing without. Each choice by layout needs its parentheses, because + binds tighter than
    // ?: and would otherwise be swallowed into the condition.
    return dos_block(0x80) + "{B}File header{R}\n" +
           (pe32_plus ? "  machine        : {G}x64 (AMD64){R} ({C}0x8664{R})\n"
                      : "  machine        : {G}x86 (i386){R} ({C}0x014c{R})\n") +
           "  sections       : {C}4{R}\n"
           "  timestamp      : {C}0x6ac9cc7e{R} ({G}2026-10-10 05:26:22 UTC{R})\n"
           "  symtab offset  : {D}0x00000000{R}\n" +
           (pe32_plus ? "  characteristics: {C}0x2022{R}\n" : "  characteristics: {C}0x2102{R}\n") +
           "{B}Optional header{R}\n"
           "  entry point    : {C}0x00001000{R}\n" +
           (pe32_plus ? "  image base     : {C}0x0000000180000000{R}\n"
                      : "  image base     : {C}0x0000000010000000{R}\n") +
           "  section align  : {C}0x00001000{R}\n"
           "  file align     : {C}0x00000200{R}\n"
           "  subsystem      : {G}Windows GUI{R} ({C}2{R})\n" +
           (pe32_plus ? "  dll chars      : {C}0x8160{R}\n" : "  dll chars      : {C}0x0140{R}\n") +
           "  size of image  : {C}0x00005000{R}\n"
           "  size of headers: {C}0x00000400{R}\n";
}

// Raw offsets start at 0x400, the size of headers, and grow by each section's raw size of 0x200.
// The last section ends at 0x4010 in memory, which rounds up to the 0x5000 shown as size of image.
// The std::string around the choice is needed because both operands of that + would otherwise be
// character pointers.
std::string sample_sections(bool pe32_plus) {
    // .idata is larger in PE32+: its lookup and address tables use 8-byte entries.
    return "{B}Sections (4){R}\n"
           "  {D}name       virt_size  virt_addr   raw_size raw_offset characteristics{R}\n"
           "  {Y}.text    {R} 0x00000040 {C}0x00001000{R} 0x00000200 {C}0x00000400{R} {D}0x60000020{R}\n"
           "  {Y}.edata   {R} 0x00000062 {C}0x00002000{R} 0x00000200 {C}0x00000600{R} {D}0x40000040{R}\n" +
           std::string(
               pe32_plus
                   ? "  {Y}.idata   {R} 0x00000151 {C}0x00003000{R} 0x00000200 {C}0x00000800{R} {D}0xc0000040{R}\n"
                   : "  {Y}.idata   {R} 0x000000fd {C}0x00003000{R} 0x00000200 {C}0x00000800{R} {D}0xc0000040{R}\n") +
           "  {Y}.data    {R} 0x00000010 {C}0x00004000{R} 0x00000200 {C}0x00000a00{R} {D}0xc0000040{R}\n";
}

// Takes no layout argument because imports and exports read the same in PE32 and PE32+. The
// ordinal count covers the address table, while rows appear just for the names, hence two rows
// under "3 by ordinal".
const std::string sample_directories =
    "{B}Imports{R}\n"
    "  {M}KERNEL32.dll{R}\n"
    "      GetStdHandle\n"
    "      WriteFile\n"
    "      ExitProcess\n"
    "  {M}WS2_32.dll{R}\n"
    "      {Y}#3{R}\n"
    "      {Y}#23{R}\n"
    "  {M}USER32.dll{R}\n"
    "      MessageBoxA\n"
    "      {Y}#2000{R}\n"
    "{B}Exports (2 by name, 3 by ordinal){R}\n"
    "  {D}[   1]{R} {G}alpha_open{R}\n"
    "  {D}[   3]{R} {G}alpha_close{R}\n";

// Each image is written once and read by four runs: full report and summary, plain and coloured.
// The summary has to equal the full report with the directories cut off, so both are built from
// the same pieces.
TEST(Report, SampleImagesInBothLayoutsAndColourModes) {
    for (const bool pe32_plus : {true, false}) {
        const std::string path =
            write_temp_file(pe32_plus ? "sample64.dll" : "sample32.dll", sample_image(pe32_plus).build().data());
        const std::string full = sample_headers(pe32_plus) + sample_sections(pe32_plus) + sample_directories;
        for (const bool color : {false, true}) {
            SCOPED_TRACE(testing::Message() << (pe32_plus ? "PE32+" : "PE32") << (color ? " colour" : " plain"));
            const RunResult r = run_quillon({"--color", color ? "always" : "never", path});
            EXPECT_EQ(r.out, render(full, color));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);

            // Differs from the run above in more than -s: the path comes before the options and
            // the colour is given as --color=value, so both spellings and both positions are
            // covered.
            const RunResult summary = run_quillon({path, color ? "--color=always" : "--color=never", "-s"});
            EXPECT_EQ(summary.out, render(sample_headers(pe32_plus) + sample_sections(pe32_plus), color));
            EXPECT_EQ(summary.status, 0);
        }
    }
}

// The cases sit at the edges of the range. 0 and 0xFFFFFFFF are shown as unknown, so 1 and
// 0xFFFFFFFE are the first and last values with a date. 0x80000000 is one past the largest signed
// 32-bit number: read as signed it would give a date before 1970 instead of 2038.
TEST(Report, TimestampsAsUnsignedSecondsInUtc) {
    // Run through the program itself, so every build's date conversion is tested.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0x00000000 (unknown)"},
        {1, "0x00000001 (1970-01-01 00:00:01 UTC)"},
        {0x80000000, "0x80000000 (2038-01-19 03:14:08 UTC)"},
        {0xFFFFFFFE, "0xfffffffe (2106-02-07 06:28:14 UTC)"},
        {0xFFFFFFFF, "0xffffffff (unknown)"},
    };
    for (const auto& [stamp, shown] : cases) {
        Image image;
        image.TimeDateStamp = stamp;
        const RunResult r = run_quillon({"-s", write_temp_file("stamp.dll", image.build().data())});
        // The newlines on both sides make this match a whole row, so extra text after the expected
        // value fails too.
        EXPECT_NE(r.out.find(std::string("\n  timestamp      : ") + shown + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Report, SummaryNeverReadsABrokenImportDirectory) {
    Image image = sample_image(true);
    // The import directory now starts 4 bytes before the end of .data's raw
    // data, which is the end of the file: no descriptor fits there.
    image.import_rva = sample_data_rva + 0x200 - 4;
    // The directory is now at RVA 0x41fc. The sample's virtual size of 0x10 would end .data long
    // before that; 0x200 makes the section cover all its raw data, so the address maps to a file
    // offset and the failure is the short read.
    image.sections.back().VirtualSize = 0x200;
    const Bytes bytes = image.build();
    const std::string path = write_temp_file("broken-imports.dll", bytes.data());

    const RunResult summary = run_quillon({"--summary", path});
    EXPECT_EQ(summary.err, "");
    EXPECT_EQ(summary.status, 0);

    const RunResult full = run_quillon({path});
    // The heading is printed before the first descriptor is read, so it stays in the output, and
    // nothing follows it: the error ends the report before the exports. The error gives the offset
    // where the descriptor would start, 4 bytes before the end of the file.
    EXPECT_EQ(full.out, summary.out + "Imports\n");
    EXPECT_EQ(full.err, offset_error(bytes.size() - 4));
    EXPECT_EQ(full.status, 1);
}

TEST(Report, NamesAreShownInTheirInertForm) {
    Image image;
    // The third DLL name is split into several literals because a hex escape takes every hex digit
    // after it: "\x9b2J" in one piece would read the 2 as part of the number. The function a\x1b
    // holds a real backslash, not an escape byte; it must come out as a\x5cx1b, or it would look
    // the same as an escaped ESC.
    const std::vector<ImportedDll> imports = {
        {"evil\x1b]0;owned\x07.dll", {by_name("Get\nImports"), by_name("tab\there\x7f")}},
        {"caf\xc3\xa9.dll", {by_name("\xe2\x9c\x93ok")}},  // UTF-8 passes through
        // C1 controls raw and encoded, a bidi override, a backslash, a bad byte
        {"x\x9b"
         "2J\xc2\x9b"
         "2J.dll",
         {by_name("exe.\xe2\x80\xaetxt"), by_name("a\\x1b"), by_name("\xff\xfe")}},
    };
    ExportDirectory exports;
    exports.NumberOfFunctions = 1;
    exports.names = {{"\x1b[2J\rspoof", 0}};
    // The fixed virtual size keeps the expected rows independent of how long the generated tables
    // are. The address is given to both calls and again as import_rva below; the three must agree,
    // since the directory starts at the section's first byte. The exports follow the same rule at
    // 0x2000.
    image.add_section("\x1b[31m\x01", 0x1000, import_section(0x1000, imports, true), data_characteristics).VirtualSize =
        0x200;
    image.add_section("e\x1b", 0x2000, export_section(0x2000, exports), rdata_characteristics).VirtualSize = 0x200;
    // Escaped, then padded by bytes: a UTF-8 letter is kept and takes two.
    image.add_section("\xc3\xa9", 0x3000, {1}, data_characteristics).VirtualSize = 0x200;
    image.import_rva = 0x1000;
    image.export_rva = 0x2000;
    const std::string path = write_temp_file("escapes.dll", image.build().data());

    for (const bool color : {false, true}) {
        const RunResult r = run_quillon({"--color", color ? "always" : "never", path});
        // The name column is 9 bytes wide, counted after escaping: e\x1b becomes 5 characters and
        // gets 4 spaces, the two-byte letter gets 7. The first name grows to 12 and is neither cut
        // nor padded, so its row shifts right.
        const std::string sections_and_directories =
            "  {Y}\\x1b[31m\\x01{R} 0x00000200 {C}0x00001000{R} 0x00000200 {C}0x00000400{R} {D}0xc0000040{R}\n"
            "  {Y}e\\x1b    {R} 0x00000200 {C}0x00002000{R} 0x00000200 {C}0x00000600{R} {D}0x40000040{R}\n"
            "  {Y}\xc3\xa9       {R} 0x00000200 {C}0x00003000{R} 0x00000200 {C}0x00000800{R} {D}0xc0000040{R}\n"
            "{B}Imports{R}\n"
            "  {M}evil\\x1b]0;owned\\x07.dll{R}\n"
            "      Get\\x0aImports\n"
            "      tab\\x09here\\x7f\n"
            "  {M}caf\xc3\xa9.dll{R}\n"
            "      \xe2\x9c\x93ok\n"
            "  {M}x\\x9b2J\\xc2\\x9b2J.dll{R}\n"
            "      exe.\\xe2\\x80\\xaetxt\n"
            "      a\\x5cx1b\n"
            "      \\xff\\xfe\n"
            "{B}Exports (1 by name, 1 by ordinal){R}\n"
            "  {D}[   1]{R} {G}\\x1b[2J\\x0dspoof{R}\n";
        const std::string out = r.out;
        // Finds the heading row of the section table, which ends in this word; the file header's
        // own characteristics row has a colon there and cannot match. The comparison starts on the
        // next line, so the headers are left out.
        const std::size_t rows = out.find("characteristics" + std::string(color ? "\x1b[0m" : "") + "\n");
        // Has to stop the test here: npos would carry through the next search, wrap to 0 when 1 is
        // added, and compare the whole output.
        ASSERT_NE(rows, std::string::npos) << out;
        EXPECT_EQ(out.substr(out.find('\n', rows) + 1), render(sections_and_directories, color));
        // Only the report's own sequences reach the terminal.
        if (!color) {
            EXPECT_EQ(out.find('\x1b'), std::string::npos);
        }
        EXPECT_EQ(r.status, 0);
    }
}

// --checks after the summary: the block last, every verdict with its
// evidence; --require adds its line, the message naming the file, status 3.
TEST(Report, ChecksOfTheSampleImagesAndTheirRequirement) {
    for (const bool pe32_plus : {true, false}) {
        SCOPED_TRACE(pe32_plus ? "PE32+" : "PE32");
        const std::string path =
            write_temp_file(pe32_plus ? "checks64.dll" : "checks32.dll", sample_image(pe32_plus).build().data());
        // The checks print the value without leading zeros, so PE32 has 0x140 here and 0x0140 in
        // the header row.
        const std::string flags = pe32_plus ? "0x8160" : "0x140";
        // Verdicts are padded to 16 columns after the marks are resolved. The layouts differ in
        // the flags value and in three rows: the two about a 64-bit address space do not apply to
        // PE32, and safeseh does not apply to x64.
        const std::string checks =
            "{B}Checks{R} (each from the fields it names; checks that need the program database are not made)\n"
            "  aslr                           {B}fail{R}            DllCharacteristics " +
            flags + " has DYNAMIC_BASE, but no base relocations (directory RVA 0x0, size 0x0)\n" +
            (pe32_plus ? "  high_entropy_va                {G}pass{R}            DllCharacteristics 0x8160 has "
                         "HIGH_ENTROPY_VA\n"
                         "  image_base_above_4gib          {G}pass{R}            ImageBase 0x180000000 is above 4 "
                         "GiB\n"
                       : "  high_entropy_va                {D}not applicable{R}  PE32: a 32-bit address space\n"
                         "  image_base_above_4gib          {D}not applicable{R}  PE32: a 32-bit address space\n") +
            "  nx                             {G}pass{R}            DllCharacteristics " + flags +
            " has NX_COMPAT\n"
            "  cfg                            {B}fail{R}            DllCharacteristics " +
            flags +
            " lacks GUARD_CF\n"
            "  cet_shadow_stack               {B}fail{R}            no debug directory, so no extended DLL "
            "characteristics\n" +
            (pe32_plus ? "  safeseh                        {D}not applicable{R}  Machine 0x8664: table-based "
                         "exception handling\n"
                       : "  safeseh                        {B}fail{R}            DllCharacteristics 0x140 lacks "
                         "NO_SEH, and no load configuration\n") +
            "  stack_cookie                   {B}fail{R}            no load configuration\n"
            "  force_integrity                {B}fail{R}            DllCharacteristics " +
            flags +
            " lacks FORCE_INTEGRITY\n"
            "  no_writable_executable_section {G}pass{R}            none of the 4 sections is writable and "
            "executable\n"
            "  no_writable_shared_section     {G}pass{R}            none of the 4 sections is writable and shared\n"
            "  no_executable_import_section   {G}pass{R}            the import directory at RVA 0x3000 is in [3] "
            ".idata, Characteristics 0xc0000040 (not executable)\n"
            "  signature_digests_match        {D}not applicable{R}  no certificate table: not signed\n"
            "  signature_strong_digests       {D}not applicable{R}  no certificate table: not signed\n";
        const std::string summary = sample_headers(pe32_plus) + sample_sections(pe32_plus);
        for (const bool color : {false, true}) {
            const RunResult r = run_quillon({"--color", color ? "always" : "never", "--checks", "-s", path});
            EXPECT_EQ(r.out, render(summary + checks, color));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
        }
        // After the whole default report too, unchanged before it.
        const RunResult whole = run_quillon({"--checks", path});
        EXPECT_EQ(whole.out, plain(summary + sample_directories + checks));
        EXPECT_EQ(whole.status, 0);

        // cet_shadow_stack and force_integrity fail as well but are not listed, so the default set
        // leaves them out. A check that does not apply is no failure, which is why safeseh appears
        // for PE32 alone.
        const std::string failed = pe32_plus ? "aslr, cfg, stack_cookie" : "aslr, cfg, safeseh, stack_cookie";
        // --require prints the checks block without --checks being given.
        const RunResult required = run_quillon({"--require", "default", "-s", path});
        EXPECT_EQ(required.out, plain(summary + checks + "  required: " + failed + " fail\n"));
        EXPECT_EQ(required.err, "error: '" + path + "' fails the required checks: " + failed + "\n");
        EXPECT_EQ(required.status, 3);
        const RunResult met = run_quillon({"--require=nx,no_writable_shared_section", "-s", path});
        EXPECT_EQ(met.out, plain(summary + checks + "  required: every one passes or does not apply\n"));
        EXPECT_EQ(met.err, "");
        EXPECT_EQ(met.status, 0);
        // A check outside the default set can still be required by name. With a single failure the
        // verb in the closing line changes from "fail" to "fails".
        const RunResult one = run_quillon({"--require=force_integrity", "-s", path});
        EXPECT_EQ(one.out, plain(summary + checks + "  required: force_integrity fails\n"));
        EXPECT_EQ(one.status, 3);
    }
}

}  // namespace
}  // namespace testpe
