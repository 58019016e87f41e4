#!/bin/bash
# Fuzzes the whole report under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/fuzz.sh [seconds] [workers]     (defaults: 60 seconds, 1 worker)
# The corpus grows in build/fuzz-corpus; crash inputs land in
# build/fuzz-artifacts. A long session: scripts/fuzz.sh 3600 2
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}

scripts/install-deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan --target report_fuzzer sample
corpus=build/fuzz-corpus
mkdir -p "$corpus" build/fuzz-artifacts
cp build/asan/sample.dll build/asan/sample32.dll "$corpus/"

args=(-max_total_time="$seconds" -timeout=10 -max_len=65536 -close_fd_mask=3
      -artifact_prefix=build/fuzz-artifacts/ -print_final_stats=1)
if ((workers > 1)); then
    args+=(-fork="$workers")
fi
build/asan/report_fuzzer "${args[@]}" "$corpus" tests/fuzz/seeds tests/fuzz/regressions
