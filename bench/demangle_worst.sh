#!/bin/bash
# --demangle on the costliest names it takes: objects whose symbols name
# Microsoft names of 4,096 bytes or Itanium names of 1,000 bytes nested to
# the depth rooms (and past them), the same name for every symbol or a
# name of their own each, at 1 MB and 10 MB. Wall time and exit status of
# the text and JSON reports (output discarded); a file whose names cost more
# than its budget stops with the read budget's failure (status 1).
#   bench/demangle_worst.sh [quillon] [make_adversarial]
set -euo pipefail
cd "$(dirname "$0")/.."
quillon=${1:-build/release/quillon}
make=${2:-build/release/tests/make_adversarial}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # label file: a row of seconds and status for text and JSON
    local label=$1 file=$2 line
    line=$(printf '%-44s %9.2f' "$label" "$(awk -v s="$(stat -c %s "$file")" 'BEGIN { print s / 1048576 }')")
    for mode in --all --json; do
        local status=0
        /usr/bin/time -f '%e' -o "$work/time" "$quillon" --demangle "$mode" "$file" >/dev/null 2>"$work/err" ||
            status=$?
        line+=$(printf ' %8s %3s' "$(tail -n 1 "$work/time")" "$status")
    done
    echo "$line"
}

printf '%-44s %9s %8s %3s %8s %3s\n' input MiB "text s" st "JSON s" st
# One name's cost at growing depths: 256 Microsoft names of their own (1 MB),
# and 1,000 Itanium ones; past the room they are shown mangled.
for depth in 1 8 16 32 33 64 583; do
    "$make" "$work/o" --names microsoft 256 256 "$depth"
    run "microsoft, depth $depth, 256 names" "$work/o"
done
for depth in 1 16 64 65 250; do
    "$make" "$work/o" --names itanium 1000 1000 "$depth"
    run "itanium, depth $depth, 1,000 names" "$work/o"
done
# Files filled with the deepest names taken: every symbol names its own, or
# every symbol names the same one.
for mib in 1 10; do
    bytes=$((mib * 1048576))
    "$make" "$work/o" --names microsoft $((bytes / 4115)) $((bytes / 4115))
    run "microsoft, $mib MiB, each symbol its own name" "$work/o"
    "$make" "$work/o" --names microsoft $((bytes / 18)) 1
    run "microsoft, $mib MiB, every symbol one name" "$work/o"
    "$make" "$work/o" --names itanium $((bytes / 1019)) $((bytes / 1019))
    run "itanium, $mib MiB, each symbol its own name" "$work/o"
    "$make" "$work/o" --names itanium $((bytes / 18)) 1
    run "itanium, $mib MiB, every symbol one name" "$work/o"
done
