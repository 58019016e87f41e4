#!/bin/bash
# Cross-builds quillon.exe for x86-64 and i686 with mingw-w64, then runs the
# end-to-end suite against the x86-64 build under Wine. (The i686 build is
# built and inspected, not run: 32-bit code cannot execute on these machines.)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in windows-x64 windows-x86; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done
# The end-to-end tests and the real-image checks come from the native build.
cmake --preset release >/dev/null
cmake --build --preset release

# A persistent server, and Wine's services started now, so that they hold no
# test's pipes.
source scripts/wine-session.sh
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

QUILLON_BIN="$PWD/build/windows-x64/quillon.exe" QUILLON_RUNNER=wine \
QUILLON_WINDOWS_EXES="$PWD/build/windows-x64/quillon.exe:$PWD/build/windows-x86/quillon.exe" \
    ctest --preset release -R '^(Usage|HeaderFailures|Loading|Output|Report|Directories|PeerCrossCheck|AutomaticColour|RealImages|ReportBudget|ReadBudget|SeveralFiles|JsonReport|FullTables|Hashes|Signatures|SignatureTables|Trust|Recursive|QuietErrors|FilesFrom|Jobs|Checks|ChecksOnRealImages|Only|OneLine|Demangle|HybridImages|Objects|Archives)\.'
