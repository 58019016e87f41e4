#!/bin/bash
# Times --checks against --all over Wine's DLLs (every file of the x86-64 and
# i386 folders, in one run each) and over Debian's signed EFI binaries where
# their test has unpacked them into the build tree: the checks read the load
# configuration, debug directory, first relocation block and section table
# that --all reads anyway, and, for a signed image, the Authenticode digest.
#   bench/checks.sh      (RUNS=N for the number of hyperfine runs)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v hyperfine >/dev/null || { echo "needs hyperfine (scripts/install-deps.sh)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target quillon >/dev/null
quillon=$PWD/build/release/quillon
wine=/usr/lib/x86_64-linux-gnu/wine
sets=()
for dir in "$wine/x86_64-windows" "$wine/i386-windows" build/release/tests/signed-efi; do
    [[ -d $dir ]] && sets+=("$dir")
done
[[ ${#sets[@]} -gt 0 ]] || { echo "no images to time (install wine64)" >&2; exit 1; }
for dir in "${sets[@]}"; do
    count=$(find "$dir" -type f | wc -l)
    # Warm the page cache, so that both commands read from memory.
    find "$dir" -type f -exec cat {} + >/dev/null
    echo "== $dir ($count files, one process, -j 1)"
    hyperfine -N -i --warmup 1 --runs "${RUNS:-5}" --style basic \
        -n "quillon --all" "$quillon --all -q -r -j 1 $dir" \
        -n "quillon --checks" "$quillon --checks -q -r -j 1 $dir" \
        -n "quillon --summary --checks" "$quillon --summary --checks -q -r -j 1 $dir" \
        -n "quillon --all --checks" "$quillon --all --checks -q -r -j 1 $dir" 2>/dev/null | grep -E '^(Benchmark|  Time)'
done
