#!/bin/bash
# Fuzzes the whole report under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/fuzz.sh [seconds] [workers]    a session on a random seed (defaults:
#                                          60 seconds, 1 worker); the corpus
#                                          grows in build/fuzz-corpus
#   FUZZ_SEED=N [FUZZ_RUNS=M] scripts/fuzz.sh
#                                          a reproducible session (what
#                                          scripts/test.sh and CI run): seed N,
#                                          M inputs (default 12000)
# Crash inputs land in build/fuzz-artifacts. A long session: scripts/fuzz.sh 3600 2
# FUZZ_TARGET=signature_fuzzer fuzzes the signature decoder instead, from the
# certificate tables in tests/fuzz/signature_seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

seed=${FUZZ_SEED:-}
if [[ -n $seed ]]; then
    runs=${FUZZ_RUNS:-12000}
    # libFuzzer takes seed 0 as "pick one at random".
    [[ $seed =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] || {
        echo "FUZZ_SEED and FUZZ_RUNS must be positive integers" >&2; exit 2; }
    (($# == 0)) || { echo "a seeded session is bounded by FUZZ_RUNS and runs one worker: no arguments" >&2; exit 2; }
else
    seconds=${1:-60}
    workers=${2:-1}
fi

target=${FUZZ_TARGET:-report_fuzzer}
case $target in
    report_fuzzer) seeds=tests/fuzz/seeds regressions=tests/fuzz/regressions ;;
    signature_fuzzer) seeds=tests/fuzz/signature_seeds regressions=tests/fuzz/signature_regressions ;;
    *) echo "FUZZ_TARGET is report_fuzzer or signature_fuzzer" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan --target "$target" sample
mkdir -p build/fuzz-artifacts
args=(-timeout=10 -report_slow_units=1 -max_len=65536 -close_fd_mask=3 -artifact_prefix=build/fuzz-artifacts/
      -print_final_stats=1)
samples=()
[[ $target == report_fuzzer ]] && samples=(build/asan/sample.dll build/asan/sample32.dll)

if [[ -z $seed ]]; then
    corpus=build/fuzz-corpus
    [[ $target == report_fuzzer ]] || corpus=build/fuzz-corpus-$target
    mkdir -p "$corpus"
    ((${#samples[@]} == 0)) || cp "${samples[@]}" "$corpus/"
    args+=(-max_total_time="$seconds")
    if ((workers > 1)); then
        args+=(-fork="$workers")
    fi
    exec "build/asan/$target" "${args[@]}" "$corpus" "$seeds" "$regressions"
fi

# The same seed does the same work only from the same inputs in the same
# order, and for a count of inputs rather than a time, which a loaded machine
# would fill with less. libFuzzer takes each folder's files in the order the
# file system lists them, so each input gets a folder of its own, passed in a
# fixed order; the corpus it grows starts empty, and is never reloaded.
work=build/fuzz-seeded
[[ $target == report_fuzzer ]] || work=build/fuzz-seeded-$target
rm -rf "$work"
mkdir -p "$work/corpus"
dirs=()
i=0
while IFS= read -r input; do
    dir=$work/input-$((i++))
    mkdir "$dir"
    cp "$input" "$dir/"
    dirs+=("$dir")
done < <(printf '%s\n' "${samples[@]}" "$seeds"/* "$regressions"/* | LC_ALL=C sort)
exec "build/asan/$target" "${args[@]}" -seed="$seed" -runs="$runs" -reload=0 "$work/corpus" "${dirs[@]}"
