/*
 * Keeps the command line's options in one constant table, which serves both the lookup of a word
 * and the texts printed about the options. A row either points to the Options member it switches
 * on or names a setter for its value. A setter converts the text, stores the result in Options and
 * returns false to refuse it; it prints nothing itself. Some setters replace what an earlier use
 * of the option stored, others add to it.
 */
#include "cli/option_table.h"

#include <optional>
#include <string>

#include "pe/checks.h"
#include "report/block_names.h"
#include "report/escape.h"

namespace quillon {
namespace {

// The match is exact and case-sensitive: "Always" is refused, and so is an empty value.
std::optional<ColorMode> color_value(std::string_view value) {
    if (value == "auto") return ColorMode::Auto;
    if (value == "always") return ColorMode::Always;
    if (value == "never") return ColorMode::Never;
    return std::nullopt;
}

// A count of jobs: decimal digits only, from 1 to most_jobs.
std::optional<unsigned> jobs_value(std::string_view value) {
    // Three digits at most keep the sum below at 999, so it cannot overflow however long the
    // argument is. Leading zeros count towards the length: "064" is read as 64, "0064" is refused.
    if (value.empty() || value.size() > 3) return std::nullopt;
    unsigned count = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        // For "16" the count goes 0, 1, 16.
        count = count * 10 + static_cast<unsigned>(c - '0');
    }
    // Catches "0" and "000" as well as numbers such as 999, which pass the length test.
    if (count < 1 || count > most_jobs) return std::nullopt;
    return count;
}

// A refused value leaves the mode as it was; when the option is repeated, the last accepted one
// wins.
bool set_color(Options& options, std::string_view value) {
    const std::optional<ColorMode> mode = color_value(value);
    if (mode) options.color_mode = *mode;
    return mode.has_value();
}

// As with the colour, a refused count changes nothing and a later one replaces an earlier one.
bool set_jobs(Options& options, std::string_view value) {
    const std::optional<unsigned> count = jobs_value(value);
    if (count) options.jobs = *count;
    return count.has_value();
}

// A refused list adds nothing, and the checks required by earlier lists stay.
bool set_required(Options& options, std::string_view value) {
    const std::optional<CheckSet> set = parse_check_list(value);
    // Repeated, the lists add up.
    if (set) options.required |= *set;
    return set.has_value();
}

// One unknown name refuses the whole list, so none of its blocks are added. This setter also
// leaves a complete message in options.problem, newline included, because only here is it known
// which name was wrong; the other setters just return false.
bool set_only(Options& options, std::string_view value) {
    const BlockList list = parse_block_list(value);
    if (!list.blocks) {
        options.problem =
            "error: --only: '" + inert(list.unknown) + "' is no block; the blocks are " + block_names_text() + "\n";
        return false;
    }
    // Repeated, the lists add up.
    options.only |= *list.blocks;
    return true;
}

// The name is only stored: the bundle is not opened here, so a missing file is not noticed at this
// point. Repeated, the last name replaces the earlier one instead of adding a second bundle.
bool set_trust(Options& options, std::string_view value) {
    options.trust = std::string(value);
    return !value.empty();  // (as for --files-from)
}

// The text is kept as it is, "-" included, and nothing is read yet. The member is overwritten even
// by an empty name that is then refused, so after false its content means nothing.
bool set_files_from(Options& options, std::string_view value) {
    options.files_from = std::string(value);
    // An empty name opens nothing: a mistake rather than a file.
    return !value.empty();
}

using enum OptionAction;
using enum HelpSection;

// The help lines are broken by hand, each within 80 columns with the left
// column (checked by the unit tests).
constexpr OptionRow rows[] = {
    {.long_word = "--summary",
     .short_word = "-s",
     .flag = &Options::summary,
     .in_usage_line = true,
     .help = "stop after the section table"},
    {.long_word = "--all",
     .short_word = "-a",
     .flag = &Options::all,
     .in_usage_line = true,
     .help = "every header field, flag and table in full, each once:\n"
             "data directories, export address table, imports with\n"
             "their IAT slots, bound and delay-load imports, debug and\n"
             "TLS directories, load configuration, relocations, .NET\n"
             "header, certificates, Rich header, overlay, COFF symbol\n"
             "table, warnings"},
    {.long_word = "--hashes",
     .flag = &Options::hashes,
     .in_usage_line = true,
     .help = "then, reading the whole file: its MD5, SHA-1 and SHA-256,\n"
             "imphash, Rich header hash, Authenticode digests, PE\n"
             "checksum, and each section's MD5 and entropy"},
    {.long_word = "--signatures",
     .flag = &Options::signatures,
     .in_usage_line = true,
     .help = "then the Authenticode signatures: digest, signer,\n"
             "certificates and times, and whether the signed digest\n"
             "matches the image (reads the whole file; no\n"
             "certificate is verified or trusted)"},
    {.long_word = "--trust",
     .action = SetValue,
     .set_value = set_trust,
     .value_name = "FILE",
     .help = "with --signatures: check each signer's chain for code\n"
             "signing against the roots of the PEM bundle FILE alone (no\n"
             "system store), at its time stamp's time, else now;\n"
             "revocation is not checked; also written --trust=FILE"},
    {.long_word = "--checks",
     .flag = &Options::checks,
     .help = "then the hardening checks (ASLR, NX, CFG, SafeSEH, stack\n"
             "cookie, section flags, signature digests...): pass, fail\n"
             "or not applicable, each with the field that decided it"},
    {.long_word = "--require",
     .action = SetValue,
     .set_value = set_required,
     .value_name = "LIST",
     .help = "with --checks implied: exit with status 3 when a check of\n"
             "LIST fails (check names or the sets default and all,\n"
             "commas between); also written --require=LIST"},
    {.long_word = "--only",
     .action = SetValue,
     .set_value = set_only,
     .value_name = "LIST",
     .help = "only the blocks of LIST, by their JSON names, commas\n"
             "between (dos_header, sections, imports, exports,\n"
             "tls_directory, hashes... as the man page lists them);\n"
             "the headers are still read; also written --only=LIST"},
    {.long_word = "--demangle",
     .flag = &Options::demangle,
     .help = "C++ names of exports, imports and symbols also demangled,\n"
             "in parentheses after each (Itanium _Z... and Microsoft\n"
             "?... names); JSON adds name_demangled beside each name"},
    {.long_word = "--oneline",
     .flag = &Options::oneline,
     .help = "one tab-separated line per file in place of the report:\n"
             "path, format, kind, machine, subsystem, link time, counts\n"
             "of sections, DLLs, imports and exports, signed, overlay\n"
             "bytes, warnings (then with --hashes, --signatures and\n"
             "--checks their columns); a failure: path, error, kind"},
    {.long_word = "--json",
     .flag = &Options::json,
     .in_usage_line = true,
     .help = "one JSON object per file, one per line, always in full\n"
             "(the COFF symbol table only with --all or --only)"},
    {.long_word = "--color",
     .action = SetValue,
     .set_value = set_color,
     .value_name = "WHEN",
     .value_choices = "auto|always|never",
     .in_usage_line = true,
     .help = "colour the report: auto (the default: only on a terminal,\n"
             "unless NO_COLOR is non-empty or TERM is dumb), always or\n"
             "never; also written --color=WHEN"},
    {.long_word = "--help", .short_word = "-h", .flag = &Options::help, .help = "print this help and exit"},
    {.long_word = "--version", .flag = &Options::version, .help = "print the version and exit"},
    {.long_word = "--",
     .action = EndOptions,
     .in_usage_line = true,
     .help = "end the options: every later argument is a file name"},

    {.long_word = "--recursive",
     .short_word = "-r",
     .flag = &Options::recursive,
     .section = ManyFiles,
     .help = "report the regular files under each folder named, sorted\n"
             "by name bytes; symbolic links in them are skipped"},
    {.long_word = "--follow-links",
     .short_word = "-L",
     .flag = &Options::follow_links,
     .section = ManyFiles,
     .help = "follow symbolic links met in folders; each folder is\n"
             "entered once"},
    {.long_word = "--quiet-errors",
     .short_word = "-q",
     .flag = &Options::quiet_errors,
     .section = ManyFiles,
     .help = "skip files that are no COFF file (no PE image, object\n"
             "or archive): nothing printed for them, and status 0"},
    {.long_word = "--files-from",
     .action = SetValue,
     .set_value = set_files_from,
     .value_name = "LIST",
     .section = ManyFiles,
     .help = "also report the paths in LIST (- for standard\n"
             "input), one a line, after the files named; empty lines\n"
             "are skipped; also written --files-from=LIST"},
    {.long_word = "--null",
     .short_word = "-0",
     .flag = &Options::null_separated,
     .section = ManyFiles,
     .help = "the paths in LIST are separated by NUL bytes"},
    {.long_word = "--jobs",
     .short_word = "-j",
     .action = SetValue,
     .set_value = set_jobs,
     .value_name = "N",
     .section = ManyFiles,
     .help = "report N files at once (1 to 64; default: one per core);\n"
             "the output is the same for any N; also --jobs=N"},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run. The
// order of the rows is the order in which they are printed.
std::span<const OptionRow> option_table() { return rows; }

// Returns a pointer into the table, which the caller must not free, or null when no row has the
// word. Without the test for an empty word, "" would match --hashes, the first row that has no
// short word.
const OptionRow* find_option(std::string_view word) {
    // An empty word is a file name, never a row without a short word.
    if (word.empty()) return nullptr;
    for (const OptionRow& row : rows) {
        // Whole words only: "--sum", "-sa" and "--color=never" match no row, so a value joined
        // with "=" has to be split off before the lookup. "--" is a row like the others and is
        // found here, with EndOptions as its action.
        if (row.long_word == word || row.short_word == word) return &row;
    }
    // Null covers a plain file name and a mistyped option alike; telling them apart is left to the
    // caller.
    return nullptr;
}

}  // namespace quillon
