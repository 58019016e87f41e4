#!/bin/bash
# Builds and runs the whole test suite: the release build (g++) and the
# AddressSanitizer + UndefinedBehaviorSanitizer build (clang++).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in release asan; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
