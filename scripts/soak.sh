#!/bin/bash
# Runs the tests that race threads, processes and Wine again and again, with
# every core kept busy by loops this script starts, and counts the runs that
# pass: a test that fails one run in fifty shows here, not in CI. Not part
# of CI or of scripts/test.sh.
#
#   scripts/soak.sh [RUNS] [native|wine|both]     (defaults: 20, both)
#
# native: the parallel and loading groups of the native build (many files,
# several files, truncation, jobs, loading, the spool, the mapping's watch,
# allocation failures); wine: the command-line and parallel groups against
# the Windows build under Wine. Each failed run's output is kept in
# build/soak/, with a line for every program its tests ran (.runs). Exits
# with status 1 when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-20}
which=${2:-both}
case $which in native | wine | both) ;; *) echo "usage: $0 [RUNS] [native|wine|both]" >&2; exit 2 ;; esac

# The groups, as ctest patterns; SOAK_NATIVE and SOAK_WINE replace them.
native_groups=${SOAK_NATIVE:-'^(SeveralFiles|Recursive|QuietErrors|FilesFrom|Jobs|Truncation|Loading|Memory|ReportSpool|TemporaryFile|MappedFile|RunJobs|RunInStep|AllocationFailure|MemoryBudget|ReadWhole)\.'}
wine_groups=${SOAK_WINE:-'^(Usage|HeaderFailures|Loading|Output|Report|ReportBudget|SeveralFiles|Recursive|QuietErrors|FilesFrom|Jobs)\.'}

cmake --preset release >/dev/null
cmake --build --preset release
if [[ $which != native ]]; then
    cmake --preset windows-x64 >/dev/null
    cmake --build --preset windows-x64
fi

busy=()
cleanup() {
    ((${#busy[@]} > 0)) && kill "${busy[@]}" 2>/dev/null
    if [[ $which != native ]]; then wineserver -k >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT
if [[ $which != native ]]; then
    source scripts/wine-session.sh
fi
# One endless loop per core, beside the tests' own work.
for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    busy+=($!)
done

mkdir -p build/soak
failed=0
soak() {
    local name=$1 pattern=$2 passed=0 i
    shift 2
    for ((i = 1; i <= runs; i++)); do
        local log=build/soak/$name-$i.log runs_log=$PWD/build/soak/$name-$i.runs
        rm -f "$runs_log"
        # The test harness adds a line per program it runs to the .runs file.
        if env QUILLON_TEST_RUN_LOG="$runs_log" "$@" ctest --preset release -R "$pattern" >"$log" 2>&1; then
            passed=$((passed + 1))
            rm -f "$log" "$runs_log"
        else
            echo "$name run $i failed: $(grep -E '^[[:space:]]*[0-9]+ - .*\(Failed|Timeout|Exception' "$log" | tr -s ' \t' ' ' | tr '\n' ';')" >&2
        fi
        echo "$name: run $i of $runs, $passed passed" >&2
    done
    echo "$name: $passed of $runs runs passed, with $(nproc) busy loops"
    ((passed == runs)) || failed=1
}

if [[ $which != wine ]]; then
    soak native "$native_groups"
fi
if [[ $which != native ]]; then
    soak wine "$wine_groups" QUILLON_BIN="$PWD/build/windows-x64/quillon.exe" QUILLON_RUNNER=wine \
        QUILLON_WINDOWS_EXES="$PWD/build/windows-x64/quillon.exe"
fi
exit "$failed"
