#!/bin/bash
# Runs the end-to-end tests of --hashes with a copy kept of every image they
# build (a Rich header, imports by every rule of the imphash, sections cut
# short and overlapping), then checks each against pefile and hashlib.
#   hashes_of_built_images.sh E2E_TESTS PYTHON CHECK_HASHES QUILLON SCHEMA WORK_DIR
set -euo pipefail
e2e=$1 python=$2 check=$3 quillon=$4 schema=$5 work=$6
rm -rf "$work"
mkdir -p "$work"
QUILLON_IMAGE_ARCHIVE=$work "$e2e" --gtest_brief=1 --gtest_filter='Hashes.*' >/dev/null
count=$(find "$work" -name '*.img' | wc -l)
((count >= 4)) || { echo "only $count images were kept" >&2; exit 1; }
"$python" "$check" "$quillon" "$schema" "$work"
