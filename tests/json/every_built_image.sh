#!/bin/bash
# Runs the end-to-end tests with a copy kept of every image they build, then
# checks the JSON of all of those images: valid under the schema and agreeing
# with the text report.
#   every_built_image.sh E2E_TESTS PYTHON CHECK_JSON QUILLON SCHEMA WORK_DIR
set -euo pipefail
e2e=$1 python=$2 check=$3 quillon=$4 schema=$5 work=$6
rm -rf "$work"
mkdir -p "$work"
# The suites that build images; the slow hostile ones build few and large.
QUILLON_IMAGE_ARCHIVE=$work "$e2e" --gtest_brief=1 \
    --gtest_filter='Report*:CoffSymbols*:Directories*:HeaderFailures*:Loading*:SeveralFiles*:JsonReport*:Usage*:Output.*-Loading.AStreamWithoutEndIsRefused' >/dev/null
count=$(find "$work" -name '*.img' | wc -l)
((count > 20)) || { echo "only $count images were kept" >&2; exit 1; }
"$python" "$check" "$quillon" "$schema" "$work"
