#!/bin/bash
# The fixed cost of a file: Wine's 64-bit DLLs at -j 2 through --summary, the
# default text report and --json, against the floor program (open, map and
# touch each file), best of RUNS runs each; then what one file costs in
# system calls (strace -c over the run) and in allocations (valgrind).
#   bench/per_file_cost.sh              RUNS=15 by default
#   QUILLON=path bench/per_file_cost.sh   another build of the tool
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-15}
for tool in hyperfine strace valgrind bc; do
    command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done
if [[ -z ${QUILLON:-} ]]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target quillon >/dev/null
fi
quillon=${QUILLON:-$PWD/build/release/quillon}
out=build/bench
mkdir -p "$out"
g++ -O2 -std=c++20 -o "$out/floor" bench/floor.cpp

list=$out/wine64-dlls.list
find /usr/lib/x86_64-linux-gnu/wine/x86_64-windows -maxdepth 1 -type f -name '*.dll' -print0 | sort -z > "$list"
count=$(tr -cd '\0' < "$list" | wc -c)
[[ $count -gt 0 ]] || { echo "no 64-bit Wine DLLs (apt-get install wine64)" >&2; exit 1; }
echo "$count files, best of $runs runs"

floor_ms=
best_of() {  # name command: the best wall time of RUNS runs, and its ratio to the floor's
    hyperfine --warmup 2 --runs "$runs" --style none --export-csv "$out/run.csv" "$2" >/dev/null 2>&1
    local ms
    ms=$(awk -F, 'NR == 2 { printf "%.1f", $7 * 1000 }' "$out/run.csv")
    [[ -z $floor_ms ]] && floor_ms=$ms
    printf '| %s | %s | %.2f |\n' "$1" "$ms" "$(echo "$ms / $floor_ms" | bc -l)"
}
echo "| what | best ms | / floor |"
echo "|---|---|---|"
best_of "floor: open, map, touch 4 KiB" "$out/floor < $list"
best_of "quillon --summary -j 2" "$quillon --summary -j 2 -0 --files-from $list"
best_of "quillon (text) -j 2" "$quillon -j 2 -0 --files-from $list"
best_of "quillon --json -j 2" "$quillon --json -j 2 -0 --files-from $list"

echo
echo "System calls per file, text report at -j 2 (counts over the run / $count):"
strace -f -c -o "$out/strace.txt" "$quillon" -j 2 -0 --files-from "$list" > /dev/null
awk -v n="$count" '$1 ~ /^[0-9.]+$/ && NF >= 5 { calls = $4; name = $NF; if (calls / n >= 0.05) printf "  %-12s %6.2f\n", name, calls / n }' \
    "$out/strace.txt"
echo
echo "Allocations per file, text report at -j 1 (100 files against one):"
head -z -n 100 "$list" > "$out/hundred.list"
head -z -n 1 "$list" > "$out/one.list"
allocations() {
    valgrind "$quillon" -j 1 -0 --files-from "$1" 2>&1 >/dev/null | sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' | tr -d ,
}
echo "  $(echo "($(allocations "$out/hundred.list") - $(allocations "$out/one.list")) / 99" | bc -l | xargs printf '%.1f')"
