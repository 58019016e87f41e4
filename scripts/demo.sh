#!/bin/bash
# Builds quillon alone (the "tool" preset: no test suite, so only cmake, ninja,
# g++ and rapidjson-dev are needed) and runs it on the sample image that the
# build assembles with the project's own image builder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --build-only
mkdir -p build/tool
log=build/tool/demo-build.log
echo "building quillon in build/tool (log: $log) ..."
start=$SECONDS
if ! { cmake --preset tool && cmake --build --preset tool; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "the build failed: see $log" >&2
    exit 1
fi
echo "built build/tool/quillon in $((SECONDS - start)) s; its report of build/tool/sample.dll:"
echo
build/tool/quillon build/tool/sample.dll
