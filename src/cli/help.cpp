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
           "Exit status: 0 every report complete, 1 a file failed, 2 a bad command line.\n";
}

std::string version_text() { return "quillon " QUILLON_VERSION "\n"; }

}  // namespace quillon
