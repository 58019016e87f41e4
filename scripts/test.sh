#!/bin/bash
# Builds and runs the whole test suite: the release build (g++), the
# AddressSanitizer + UndefinedBehaviorSanitizer build (clang++), the Python
# module installed by pip and its tests (pytest), the Windows
# build under Wine, the packages, and a short fuzzing session that repeats
# exactly: FUZZ_RUNS inputs (default 12000, about a minute; 0 skips it) from
# seed FUZZ_SEED (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
echo "== format"
scripts/format.sh --check
for preset in release asan; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

echo "== python (pip install, pytest)"
scripts/test-python.sh

echo "== windows (under Wine)"
scripts/test-windows.sh

echo "== packages"
scripts/package.sh

runs=${FUZZ_RUNS:-12000}
seed=${FUZZ_SEED:-1}
if ((runs > 0)); then
    echo "== fuzz ($runs inputs from seed $seed)"
    log=build/fuzz.log
    if ! FUZZ_SEED=$seed FUZZ_RUNS=$runs scripts/fuzz.sh >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzzing failed: see $log and build/fuzz-artifacts/;" \
             "FUZZ_SEED=$seed FUZZ_RUNS=$runs scripts/fuzz.sh repeats it" >&2
        exit 1
    fi
    grep -E '^(Done|stat::|Slowest unit)' "$log"
    echo "== fuzz the signature decoder ($runs inputs from seed $seed)"
    log=build/fuzz-signatures.log
    if ! FUZZ_TARGET=signature_fuzzer FUZZ_SEED=$seed FUZZ_RUNS=$runs scripts/fuzz.sh >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzzing failed: see $log and build/fuzz-artifacts/;" \
             "FUZZ_TARGET=signature_fuzzer FUZZ_SEED=$seed FUZZ_RUNS=$runs scripts/fuzz.sh repeats it" >&2
        exit 1
    fi
    grep -E '^(Done|stat::|Slowest unit)' "$log"
fi
