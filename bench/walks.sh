#!/bin/bash
# Times --all where its walks are long: Wine's five largest DLLs against
# GNU objdump -p on the same file, then images with N resources and N base
# relocations, to show the time per entry stays flat as N grows. Prints
# markdown tables of median times (hyperfine, output to /dev/null).
set -euo pipefail
cd "$(dirname "$0")/.."

command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target quillon make_adversarial >/dev/null
generate=build/release/tests/make_adversarial
quillon=build/release/quillon
dir=build/bench
mkdir -p "$dir"

median_ms() {  # median milliseconds of one command, output discarded
    hyperfine -N --warmup 2 --runs "${RUNS:-10}" --style none --export-csv "$dir/run.csv" "$1" >/dev/null 2>&1 ||
        { echo "failed"; return; }
    awk -F, 'NR == 2 { printf "%.1f", $4 * 1000 }' "$dir/run.csv"
}

echo "| Wine DLL | size | quillon --all ms | objdump -p ms |"
echo "|---|---|---|---|"
wine=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
for dll in $(ls -S "$wine"/*.dll | head -5); do
    printf '| %s | %s MB | %s | %s |\n' "$(basename "$dll")" "$(($(stat -c %s "$dll") / 1000000))" \
        "$(median_ms "$quillon --all $dll")" "$(median_ms "objdump -p $dll")"
done
echo
echo "| walk | entries | quillon --all ms | ns per entry |"
echo "|---|---|---|---|"
row() {  # kind count
    local image="$dir/walk-$1-$2.dll"
    [[ -f $image ]] || "$generate" "$image" --sections 1 --imports 0 "--$1" "$2"
    local ms
    ms=$(median_ms "$quillon --all $image")
    printf '| %s | %s | %s | %s |\n' "$1" "$2" "$ms" "$(awk -v ms="$ms" -v n="$2" 'BEGIN { printf "%.0f", ms * 1e6 / n }')"
}
for n in 1000 8000 64000; do row resources "$n"; done
for n in 10000 100000 1000000; do row relocations "$n"; done
