// Every way a run can end, run through the real binary.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/expect.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

// Serves twice: as the whole of standard error after a bad command line, and as the first line of
// the help.
std::string usage(const std::string& program) {
    return "usage: " + program +
           " [--summary|-s] [--all|-a] [--hashes] [--signatures] [--json] [--color auto|always|never] [--] FILE...\n";
}

// Compared byte for byte with the program's output, so a change of wording or wrapping in the help
// has to be made here too.
std::string help(const std::string& program) {
    return usage(program) +
           "Print the headers, sections, imports and exports of PE images.\n"
           "\n"
           "  -s, --summary      stop after the section table\n"
           "  -a, --all          every header field, flag and table in full, each once:\n"
           "                     data directories, export address table, imports with\n"
           "                     their IAT slots, bound and delay-load imports, debug and\n"
           "                     TLS directories, load configuration, relocations, .NET\n"
           "                     header, certificates, Rich header, overlay, COFF symbol\n"
           "                     table, warnings\n"
           "      --hashes       then, reading the whole file: its MD5, SHA-1 and SHA-256,\n"
           "                     imphash, Rich header hash, Authenticode digests, PE\n"
           "                     checksum, and each section's MD5 and entropy\n"
           "      --signatures   then the Authenticode signatures: digest, signer,\n"
           "                     certificates and times, and whether the signed digest\n"
           "                     matches the image (reads the whole file; no\n"
           "                     certificate is verified or trusted)\n"
           "      --trust FILE   with --signatures: check each signer's chain for code\n"
           "                     signing against the roots of the PEM bundle FILE alone (no\n"
           "                     system store), at its time stamp's time, else now;\n"
           "                     revocation is not checked; also written --trust=FILE\n"
           "      --checks       then the hardening checks (ASLR, NX, CFG, SafeSEH, stack\n"
           "                     cookie, section flags, signature digests...): pass, fail\n"
           "                     or not applicable, each with the field that decided it\n"
           "      --require LIST with --checks implied: exit with status 3 when a check of\n"
           "                     LIST fails (check names or the sets default and all,\n"
           "                     commas between); also written --require=LIST\n"
           "      --only LIST    only the blocks of LIST, by their JSON names, commas\n"
           "                     between (dos_header, sections, imports, exports,\n"
           "                     tls_directory, hashes... as the man page lists them);\n"
           "                     the headers are still read; also written --only=LIST\n"
           "      --demangle     C++ names of exports, imports and symbols also demangled,\n"
           "                     in parentheses after each (Itanium _Z... and Microsoft\n"
           "                     ?... names); JSON adds name_demangled beside each name\n"
           "      --oneline      one tab-separated line per file in place of the report:\n"
           "                     path, format, kind, machine, subsystem, link time, counts\n"
           "                     of sections, DLLs, imports and exports, signed, overlay\n"
           "                     bytes, warnings (then with --hashes, --signatures and\n"
           "                     --checks their columns); a failure: path, error, kind\n"
           "      --json         one JSON object per file, one per line, always in full\n"
           "                     (the COFF symbol table only with --all or --only)\n"
           "      --color WHEN   colour the report: auto (the default: only on a terminal,\n"
           "                     unless NO_COLOR is non-empty or TERM is dumb), always or\n"
           "                     never; also written --color=WHEN\n"
           "  -h, --help         print this help and exit\n"
           "      --version      print the version and exit\n"
           "      --             end the options: every later argument is a file name\n"
           "\n"
           "Many files:\n"
           "  -r, --recursive    report the regular files under each folder named, sorted\n"
           "                     by name bytes; symbolic links in them are skipped\n"
           "  -L, --follow-links follow symbolic links met in folders; each folder is\n"
           "                     entered once\n"
           "  -q, --quiet-errors skip files that are no COFF file (no PE image, object\n"
           "                     or archive): nothing printed for them, and status 0\n"
           "      --files-from LIST  also report the paths in LIST (- for standard\n"
           "                     input), one a line, after the files named; empty lines\n"
           "                     are skipped; also written --files-from=LIST\n"
           "  -0, --null         the paths in LIST are separated by NUL bytes\n"
           "  -j, --jobs N       report N files at once (1 to 64; default: one per core);\n"
           "                     the output is the same for any N; also --jobs=N\n"
           "\n"
           "Exit status: 0 every report complete, 1 a file failed, 2 a bad command line,\n"
           "3 a check that --require names failed.\n";
}

// Uses EXPECT rather than ASSERT, so a wrong status does not hide a wrong text. The caller's
// SCOPED_TRACE tells which case failed.
void expect_run(const RunResult& r, const std::string& out, const std::string& err, int status) {
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, status);
}

// Runs the child in another working directory, and comes back.
class WorkingDirectory {
public:
    // saved_ is set in the initialiser list, before the body moves away; read any later, it would
    // hold the new directory. The working directory belongs to the whole process, so relative
    // paths used by the test itself move too while the object lives.
    explicit WorkingDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    // Runs however the scope is left, so later tests start from the directory they expect.
    ~WorkingDirectory() { std::filesystem::current_path(saved_); }
    // A copy would restore the directory a second time, when the copy dies.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

TEST(Usage, UnusableCommandLinesPrintUsageAndExit2) {
    // A valid image, so that the cases naming it can fail for their options alone.
    const std::string image = write_temp_file("usage.dll", Image().build().data());
    // Each list is wrong by itself: no file to report, a value missing, or a value out of its set.
    // A bad value counts even where a good one came first ("always", then "sometimes"), and beside
    // --help or --version, which do not rescue the line.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--summary"},
        {"--json", "-s"},
        {"--"},
        {"--color", "never"},
        {image, "--color"},
        {"--color", image},
        {"--color=", image},
        {"--color=ALWAYS", image},
        {"--color", "always", "--color", "sometimes", image},
        {"--color", "--help"},  // the word is the colour's value, not a request for help
        {"--help", "--color=bad"},
        {"--version", "--color"},
        {"-j", "0", image},
        {"--jobs=many", image},
        {image, "-j"},
        {"-r", "-q", "-L", "-0"},  // options, and no file to report
        {"--files-from", "", image},
        {image, "--files-from"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        // Standard output must stay empty: the usage text goes to standard error, and no report is
        // begun for the valid image.
        expect_run(run_quillon(args), "", usage(program_name_seen()), 2);
    }
}

TEST(Usage, NamesArgvZeroUnchanged) {
    if (runs_under_runner()) GTEST_SKIP() << "a runner sets argv[0] itself";
    // No arguments at all, which gives the usage text. The argv[0] is a path that need not exist,
    // and it must come back whole, not cut down to "renamed-tool".
    RunSpec spec{{}, "/some/where/renamed-tool", {}, std::nullopt};
    expect_run(run_quillon(spec), "", usage("/some/where/renamed-tool"), 2);
}

TEST(Usage, HelpAndVersionGoToStandardOutputWithStatus0) {
    // The name the child gets as its argv[0], which the usage line repeats; a fixed name here
    // would tie the test to one way of starting the program.
    const std::string program = program_name_seen();
    const std::string version = "quillon 0.1.0\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Help wins over --version in either order and over the other options, wherever it stands on
    // the line.
    const Case cases[] = {
        {{"--help"}, help(program)},
        {{"-h"}, help(program)},
        {{"-s", "--json", "--color=never", "-h"}, help(program)},
        {{"--version"}, version},
        {{"--version", "--help"}, help(program)},  // help wins
        {{"-h", "--version"}, help(program)},
        // Neither opens the files named beside it.
        {{"--help", "missing.dll"}, help(program)},
        {{"missing.dll", "--version"}, version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // missing.dll would give an error and status 1 if it were opened, so the empty standard
        // error shows that it was not.
        expect_run(run_quillon(c.args), c.out, "", 0);
    }
}

TEST(Usage, WordsAfterDoubleDashAreFileNames) {
    // A fresh directory: no stray file named like an option can be found there.
    const WorkingDirectory in_scratch(scratch_directory());
    // Each word is a valid option when it comes before the double dash. Taken as one here, it
    // would give help, a version or a usage error; the expected message and status 1 come from
    // trying to open a file of that name.
    for (const char* word : {"--help", "-h", "--version", "-s"}) {
        SCOPED_TRACE(word);
        expect_run(run_quillon({"--", word}), "",
                   std::string("error: cannot open '") + word +
                       "'\n  no such file or folder, and it is no option: --help lists them\n",
                   1);
    }
}

// Bytes of a file whose DOS header is valid and whose e_lfanew is given.
std::vector<std::uint8_t> dos_only(std::size_t size, std::uint32_t e_lfanew) {
    Bytes bytes;
    // The size must be at least 64, since e_lfanew fills the last four bytes (60-63) of the DOS
    // header. The rest is left zero, and the cases build on that.
    bytes.resize(size);
    // Stored low byte first, 0x5a4d gives the bytes 'M', 'Z'.
    bytes.put_u16(dos_field::e_magic, 0x5a4d);
    // Not checked against the size, so a case can point it at the end of the file, past it, or
    // back into the header.
    bytes.put_u32(dos_field::e_lfanew, e_lfanew);
    return bytes.data();
}

// Has no status field, because every case here ends with 1. `out` is what was printed before the
// stop: nothing if the DOS header fails, its block if a later step does.
struct FailureCase {
    const char* what;
    std::vector<std::uint8_t> file;
    std::string out;  // template
    std::string err;
};

TEST(HeaderFailures, EachEndsWithItsMessageAndStatus1) {
    // One byte short of the 64-byte DOS header. The magic is right, so the expected error shows
    // that the size is tested before the magic, with offset 0 as the start of the header that does
    // not fit.
    std::vector<std::uint8_t> short_mz(63, 0);
    short_mz[0] = 'M';
    short_mz[1] = 'Z';
    std::vector<std::uint8_t> bad_magic = dos_only(64, 0x40);
    // Swaps the two letters in a header that is otherwise complete, so the magic test is the one
    // that fails.
    bad_magic[0] = 'Z';
    bad_magic[1] = 'M';
    // The signature takes 0x80-0x83 and the file is 0x84 bytes long. Its last two bytes are the
    // zeros left by dos_only, so the signature passes and the file header at 0x84 is the first
    // thing out of reach.
    auto pe_at_end = dos_only(0x84, 0x80);
    pe_at_end[0x80] = 'P';
    pe_at_end[0x81] = 'E';
    // Long enough for the signature to be read; the 'x' in its third byte makes it differ. All
    // four bytes count, not just the letters.
    auto pe_not_zero = dos_only(0x200, 0x80);
    pe_not_zero[0x80] = 'P';
    pe_not_zero[0x81] = 'E';
    pe_not_zero[0x82] = 'x';

    // An offset error names the start of the read that does not fit: with 100 bytes, a 4-byte
    // signature at 97 would end at 101, so 97 is reported. An e_lfanew of 60 is in range and reads
    // its own bytes, 3c 00 00 00, which are no signature. 0x80000000 must be treated as a large
    // unsigned offset, not a negative one.
    const FailureCase cases[] = {
        {"empty file", {}, "", offset_error(0)},
        {"63 bytes starting MZ", short_mz, "", offset_error(0)},
        {"ZM", bad_magic, "", "error: not a PE file (bad DOS magic)\n"},
        {"e_lfanew 60 reads itself", dos_only(64, 60), dos_block(60), "error: missing PE signature\n"},
        {"e_lfanew 0 reads MZ", dos_only(64, 0), dos_block(0), "error: missing PE signature\n"},
        {"e_lfanew at the end", dos_only(100, 100), dos_block(100), offset_error(100)},
        {"e_lfanew 3 bytes before the end", dos_only(100, 97), dos_block(97), offset_error(97)},
        {"e_lfanew with top bit set", dos_only(100, 0x80000000), dos_block(0x80000000), offset_error(0x80000000)},
        {"PE then junk", pe_not_zero, dos_block(0x80), "error: missing PE signature\n"},
        {"file ends with the signature", pe_at_end, dos_block(0x80), offset_error(0x84)},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_temp_file("header-failure.bin", c.file);
        // No --color is passed and the output is captured, so the template is compared with its
        // colour marks removed.
        expect_run(run_quillon({path}), plain(c.out), c.err, 1);
    }
}

// The blocks of the default Image() up to a point, colour off.
const std::string file_block_default =
    "File header\n"
    "  machine        : x64 (AMD64) (0x8664)\n"
    "  sections       : 0\n"
    "  timestamp      : 0x6ac9cc7e (2026-10-10 05:26:22 UTC)\n"
    "  symtab offset  : 0x00000000\n"
    "  characteristics: 0x0022\n";

TEST(HeaderFailures, OptionalHeaderAndSectionTableMustFit) {
    // A PE32 header needs 224 bytes; give it 230 so it fits, then ask for PE32+.
    Image pe32;
    pe32.pe32_plus = false;
    // The ImageBase field of a PE32 header is 32 bits wide, so the test gives a base that fits. It
    // shows up in the expected text padded to 16 digits.
    pe32.ImageBase = 0x400000;
    Bytes fits = pe32.build();
    // The optional header starts at 0x80 + 24 = 152, so the file is 382 bytes long. PE32 needs 224
    // bytes and ends at 376; PE32+ needs 240 and would end at 392. The same length therefore
    // passes for one format and fails for the other.
    fits.resize(pe32.optional_header_offset() + 230);
    const std::string path = write_temp_file("pe32-230.bin", fits.data());
    // The section table is placed by SizeOfOptionalHeader (224): with no
    // sections it only has to start inside the file, and it does.
    expect_run(run_quillon({"--summary", path}),
               plain(dos_block(0x80)) + file_block_default +
                   "Optional header\n"
                   "  entry point    : 0x00001000\n"
                   "  image base     : 0x0000000000400000\n"
                   "  section align  : 0x00001000\n"
                   "  file align     : 0x00000200\n"
                   "  subsystem      : Windows CUI (console) (3)\n"
                   "  dll chars      : 0x8160\n"
                   "  size of image  : 0x00001000\n"
                   "  size of headers: 0x00000400\n"
                   "Sections (0)\n"
                   "  name       virt_size  virt_addr   raw_size raw_offset characteristics\n",
               "", 0);

    Bytes as_plus = fits;
    // Changes nothing but the Magic to the PE32+ value. The size in the file header still says
    // 224, so the failure comes from what the format needs, not from that field.
    as_plus.put_u16(pe32.optional_header_offset(), 0x20b);
    const std::string plus_path = write_temp_file("pe32plus-230.bin", as_plus.data());
    // 0x80 + 24 is the start of the optional header: e_lfanew, then 4 bytes of signature and 20 of
    // file header. The blocks before it are kept, and no "Optional header" title is printed.
    expect_run(run_quillon({plus_path}), plain(dos_block(0x80)) + file_block_default, offset_error(0x80 + 24), 1);

    // One byte of optional header: the Magic test fails.
    Bytes one_byte = Image().build();
    // The Magic is 2 bytes, so with one left even the choice between the formats cannot be made.
    // The second Image() has the same defaults as the first, so its offset fits these bytes.
    one_byte.resize(Image().optional_header_offset() + 1);
    const std::string one_path = write_temp_file("magic-cut.bin", one_byte.data());
    expect_run(run_quillon({one_path}), plain(dos_block(0x80)) + file_block_default, offset_error(0x80 + 24), 1);

    // A section count the file cannot hold stops after the optional header.
    Image many;
    // Raises the count without adding any section. A section header is 40 bytes, so 200 of them
    // claim 8000 bytes after the optional header.
    many.NumberOfSections = 200;
    const std::string many_path = write_temp_file("many-sections.bin", many.build().data());
    const RunResult r = run_quillon({"-s", many_path});
    // The error points at the start of the table, so the table is tested as a whole before any row
    // is printed.
    EXPECT_EQ(r.err, offset_error(many.section_table_offset()));
    EXPECT_EQ(r.status, 1);
    // The search is case-sensitive: the "sections" line of the file header block does not match,
    // while the title "Sections (200)" would.
    EXPECT_TRUE(r.out.size() > 0 && r.out.find("Sections") == std::string::npos) << r.out;
    // This is the last line of the optional header block, so finding it shows that the block was
    // printed to its end before the run stopped.
    EXPECT_NE(r.out.find("size of headers: 0x00000400\n"), std::string::npos);
}

}  // namespace
}  // namespace testpe
