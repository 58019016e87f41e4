#!/bin/bash
# Builds and runs the whole test suite: the release build (g++), the
# AddressSanitizer + UndefinedBehaviorSanitizer build (clang++), the Windows
# build under Wine, and a short fuzzing session (FUZZ_SECONDS, default 60; 0
# skips it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in release asan; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

echo "== windows (under Wine)"
scripts/test-windows.sh

echo "== packages"
scripts/package.sh

seconds=${FUZZ_SECONDS:-60}
if ((seconds > 0)); then
    echo "== fuzz ($seconds s)"
    log=build/fuzz.log
    if ! scripts/fuzz.sh "$seconds" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzzing failed: see $log and build/fuzz-artifacts/" >&2
        exit 1
    fi
    grep -E '^(Done|stat::)' "$log"
fi
