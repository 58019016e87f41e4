#!/bin/bash
# Every real image on this machine in one run: Wine's DLLs and programs (64-
# and 32-bit), Mono's assemblies and any EFI image, as JSON with -j 2 and -j 1,
# against the peers given the same files (objdump -p and llvm-readobj take
# many files per call; pefile runs in one Python process) and a floor program
# that only opens, maps and touches the first 4 KiB of each file.
#   bench/many_images.sh          RUNS=5 by default; pefile runs once
#   PEFILE=no bench/many_images.sh   without pefile (a minute and a half a run)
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
# llvm-readobj ends its run at the first file it cannot parse: it is timed on
# the files it takes, one by one found here, and quillon on those too.
readobj_list=$out/images-readobj.list
: > "$readobj_list"
while IFS= read -r -d '' file; do
    llvm-readobj --file-headers --sections --coff-imports --coff-exports "$file" >/dev/null 2>&1 && printf '%s\0' "$file" >> "$readobj_list"
done < "$list"
readobj_count=$(tr -cd '\0' < "$readobj_list" | wc -c)
echo "llvm-readobj takes $readobj_count of them"
xargs -0 llvm-readobj --file-headers --sections --coff-imports --coff-exports < "$readobj_list" \
    > "$out/llvm-readobj.txt" 2>/dev/null || true
with_pefile=false
[[ ${PEFILE:-yes} != no ]] && /usr/bin/python3 -c "import pefile" 2>/dev/null && with_pefile=true
$with_pefile && { /usr/bin/python3 bench/pefile_many.py < "$list" > "$out/pefile.jsonl" 2>/dev/null || true; }
touch "$out/pefile.jsonl"
printf '%-12s %10s bytes\n' quillon "$(wc -c < "$out/quillon.jsonl")" objdump "$(wc -c < "$out/objdump.txt")" \
    llvm-readobj "$(wc -c < "$out/llvm-readobj.txt")" pefile "$(wc -c < "$out/pefile.jsonl")"
echo "quillon: $(grep -c '"error"' "$out/quillon.jsonl" || true) of $count objects with an error member"

time_of() {  # name runs command [files]: median wall seconds, CPU seconds, files per second of each
    local n=${4:-$count}
    hyperfine --warmup 1 --runs "$2" --style none --export-csv "$out/run.csv" "$3" >/dev/null 2>&1 ||
        { printf '| %s | failed |\n' "$1"; return; }
    awk -F, -v name="$1" -v n="$n" 'NR == 2 { cpu = $5 + $6;
        printf "| %s | %d | %.3f | %.0f | %.3f | %.0f |\n", name, n, $4, n / $4, cpu, n / cpu }' "$out/run.csv"
}

echo "| what | files | wall s (median) | files/s | CPU s (user + sys) | files per CPU s |"
echo "|---|---|---|---|---|---|"
time_of "quillon --json -j 2" "$runs" "$quillon --json -j 2 -0 --files-from $list"
time_of "quillon --json -j 1" "$runs" "$quillon --json -j 1 -0 --files-from $list"
time_of "quillon (text) -j 2" "$runs" "$quillon -j 2 -0 --files-from $list"
time_of "objdump -p" "$runs" "xargs -0 objdump -p < $list"
time_of "llvm-readobj --file-headers --sections --coff-imports --coff-exports" "$runs" \
    "xargs -0 llvm-readobj --file-headers --sections --coff-imports --coff-exports < $readobj_list" "$readobj_count"
time_of "quillon --json -j 2, the same files" "$runs" "$quillon --json -j 2 -0 --files-from $readobj_list" \
    "$readobj_count"
if $with_pefile; then
    time_of "pefile, one process, dump_dict as JSON" 1 "/usr/bin/python3 bench/pefile_many.py < $list"
fi
time_of "floor: open, map, read 4 KiB" "$runs" "$out/floor < $list"
