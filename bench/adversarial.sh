#!/bin/bash
# Times quillon on adversarial images: the import tables in the last of many
# sections. Prints the median time of each run.
#   bench/adversarial.sh            quillon only
#   bench/adversarial.sh --peers    also the peers, each against the quillon run
#                                   that prints the same tables (slow:
#                                   llvm-readobj is skipped above 100,000 imports)
# The images' directory sizes are 0, so objdump -p lists no imports: it is
# compared with quillon --summary (headers and section table), and
# llvm-readobj, which lists them, with the whole report (headers, section
# table, imports).
set -euo pipefail
cd "$(dirname "$0")/.."
peers=${1:-}

command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target quillon make_adversarial >/dev/null
generate=build/release/tests/make_adversarial
quillon=build/release/quillon
dir=build/bench
mkdir -p "$dir"

median() {  # median seconds of one command, output discarded
    hyperfine -N --warmup 1 --runs "${RUNS:-5}" --style none --export-csv "$dir/run.csv" "$1" >/dev/null 2>&1 ||
        { echo "failed"; return; }
    awk -F, 'NR == 2 { printf "%.3f", $4 }' "$dir/run.csv"
}

row() {  # sections imports
    local image="$dir/s$1-i$2.dll"
    [[ -f $image ]] || "$generate" "$image" --sections "$1" --imports "$2"
    local line
    line=$(printf '| %6s | %9s | %8s |' "$1" "$2" "$(median "$quillon $image")")
    if [[ $peers == --peers ]]; then
        if (($2 <= 100000)); then
            line+=$(printf ' %8s |' "$(median "llvm-readobj --file-headers --sections --coff-imports $image")")
        else
            line+=$(printf ' %8s |' "-")
        fi
        line+=$(printf ' %8s | %8s |' "$(median "$quillon --summary $image")" "$(median "objdump -p -h $image")")
    fi
    echo "$line"
}

header='| sections | imports | quillon s |'
[[ $peers == --peers ]] && header+=' llvm-readobj --file-headers --sections --coff-imports s | quillon --summary s | objdump -p -h s |'
echo "$header"
for imports in 1000 10000 100000 1000000; do row 65534 "$imports"; done
for sections in 1 1000 10000; do row "$sections" 100000; done
