#include "cli/help.h"

namespace quillon {

std::string usage_line(const char* program) {
    return std::string("usage: ") + program + " [--summary|-s] [--all|-a] [--hashes] [--signatures] [--json] [--color auto|always|never] [--] FILE...\n";
}

std::string help_text(const char* program) {
    // Every line after the usage line fits in 80 columns.
    return usage_line(program) +
           "Print the headers, sections, imports and exports of PE images.\n"
           "\n"
           "  -s, --summary      stop after the section table\n"
           "  -a, --all          then every header field, flag and table in full: data\n"
           "                     directories, export address table, imports with their\n"
           "                     IAT slots, bound and delay-load imports, debug and TLS\n"
           "                     directories, load configuration, relocations, .NET\n"
           "                     header, certificates, Rich header, overlay, warnings\n"
           "      --hashes       then, reading the whole file: its MD5, SHA-1 and SHA-256,\n"
           "                     imphash, Rich header hash, Authenticode digests, PE\n"
           "                     checksum, and each section's MD5 and entropy\n"
           "      --signatures   then the Authenticode signatures: digest, signer,\n"
           "                     certificates and times, and whether the signed digest\n"
           "                     matches the image (reads the whole file; no\n"
           "                     certificate is verified or trusted)\n"
           "      --json         one JSON object per file, one per line, always in full\n"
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
           "  -q, --quiet-errors skip files that are no PE image (no MZ or no PE\\0\\0):\n"
           "                     nothing printed for them, and status 0\n"
           "      --files-from LIST  also report the paths in LIST (- for standard\n"
           "                     input), one a line, after the files named; empty lines\n"
           "                     are skipped; also written --files-from=LIST\n"
           "  -0, --null         the paths in LIST are separated by NUL bytes\n"
           "  -j, --jobs N       report N files at once (1 to 64; default: one per core);\n"
           "                     the output is the same for any N; also --jobs=N\n"
           "\n"
           "Exit status: 0 every report complete, 1 a file failed, 2 a bad command line.\n";
}

std::string version_text() { return "quillon " QUILLON_VERSION "\n"; }

}  // namespace quillon
