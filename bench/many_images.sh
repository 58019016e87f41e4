#!/bin/bash
# Every real image on this machine in one run: Wine's DLLs and programs (64-
# and 32-bit), Mono's assemblies and any EFI image, as JSON with -j 2 and -j 1,
# against the peers given the same files (objdump -p and llvm-readobj take
# many files per call; pefile runs in one Python process) and a floor program
# that only opens, maps and touches the first 4 KiB of each file.
#   bench/many_images.sh          RUNS=5 by default; pefile runs once
# More of Mono's assemblies come with `apt-get install libmono-cil-dev`.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}

command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target quillon >/dev/null
quillon=$PWD/build/release/quillon
out=build/bench
mkdir -p "$out"
g++ -O2 -std=c++20 -o "$out/floor" bench/floor.cpp

list=$out/images.list
{
    find /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/x86_64-linux-gnu/wine/i386-windows \
        -maxdepth 1 -type f -print0 2>/dev/null
    find /usr/lib/mono -name '*.dll' -type f -print0 2>/dev/null
    find /usr/lib /boot -name '*.efi' -type f -print0 2>/dev/null
} | sort -z > "$list"
count=$(tr -cd '\0' < "$list" | wc -c)
echo "$count files"

# What each prints, once.
"$quillon" --json -j 2 -0 --files-from "$list" > "$out/quillon.jsonl" || true
xargs -0 objdump -p < "$list" > "$out/objdump.txt" 2>/dev/null || true
xargs -0 llvm-readobj --file-headers --sections --coff-imports --coff-exports < "$list" \
    > "$out/llvm-readobj.txt" 2>/dev/null || true
printf '%-12s %10s bytes\n' quillon "$(wc -c < "$out/quillon.jsonl")" objdump "$(wc -c < "$out/objdump.txt")" \
    llvm-readobj "$(wc -c < "$out/llvm-readobj.txt")"
echo "quillon: $(grep -c '"error"' "$out/quillon.jsonl" || true) of $count objects with an error member"

time_of() {  # name command: mean seconds and files per second
    hyperfine --warmup 1 --runs "$2" --style none --export-csv "$out/run.csv" "$3" >/dev/null 2>&1 ||
        { printf '| %s | failed |\n' "$1"; return; }
    awk -F, -v name="$1" -v n="$count" 'NR == 2 { printf "| %s | %.3f | %.0f |\n", name, $2, n / $2 }' "$out/run.csv"
}

echo "| what | seconds | files/s |"
echo "|---|---|---|"
time_of "quillon --json -j 2" "$runs" "$quillon --json -j 2 -0 --files-from $list"
time_of "quillon --json -j 1" "$runs" "$quillon --json -j 1 -0 --files-from $list"
time_of "quillon (text) -j 2" "$runs" "$quillon -j 2 -0 --files-from $list"
time_of "objdump -p" "$runs" "xargs -0 objdump -p < $list"
time_of "llvm-readobj --file-headers --sections --coff-imports --coff-exports" "$runs" \
    "xargs -0 llvm-readobj --file-headers --sections --coff-imports --coff-exports < $list"
if /usr/bin/python3 -c "import pefile" 2>/dev/null; then
    time_of "pefile, one process, dump_dict as JSON" 1 "/usr/bin/python3 bench/pefile_many.py < $list"
fi
time_of "floor: open, map, read 4 KiB" "$runs" "$out/floor < $list"
