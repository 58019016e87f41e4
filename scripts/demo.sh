#!/bin/bash
# Builds quillon and runs it on the sample image that the build assembles.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
build/release/quillon build/release/sample.dll
