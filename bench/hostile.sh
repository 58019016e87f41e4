#!/bin/bash
# Each hostile shape at growing sizes: wall time and peak RSS of the whole
# report (--all as text, and JSON), per MiB of input. Each must grow
# linearly with the file and take no longer than reading it a few times.
#   bench/hostile.sh [quillon] [make_adversarial]
set -euo pipefail
cd "$(dirname "$0")/.."
quillon=${1:-build/release/quillon}
make=${2:-build/release/tests/make_adversarial}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shape, then COUNT [SIZE] at four sizes, each about twice the one before.
shapes=(
    "clr-streams|65535 1400000|65535 2800000|65535 5600000|65535 11000000"
    "codeview|12500 1250000|25000 2500000|50000 5000000|100000 10000000"
    "version|8192 8120|16384 8120|32768 8120|65535 8120"
    "export-names|3200 1000|6400 1000|12800 1000|25300 1000"
    "relocations|3125000|6250000|12500000|25000000"
    "rich|3125000|6250000|12500000|25000000"
    "repro|12500000|25000000|50000000|100000000"
)
# Peak RSS counts the file's pages the report touched; "above" is what the
# report held beyond the whole file's size.
printf '%-13s %-5s %9s %8s %9s %9s %8s %7s\n' shape mode "size MiB" seconds "peak MiB" "above MiB" "s/MiB" status
for entry in "${shapes[@]}"; do
    IFS='|' read -r shape sizes <<<"$entry"
    IFS='|' read -ra steps <<<"$sizes"
    for step in "${steps[@]}"; do
        # shellcheck disable=SC2086
        "$make" "$work/image" --hostile "$shape" $step
        size=$(stat -c %s "$work/image")
        for mode in text json; do
            option=--all
            [[ $mode == json ]] && option=--json
            status=0
            /usr/bin/time -f '%e %M' -o "$work/time" "$quillon" "$option" "$work/image" >/dev/null 2>"$work/err" || status=$?
            # GNU time puts "Command exited with non-zero status" first.
            read -r seconds peak_kb < <(tail -n 1 "$work/time")
            awk -v s="$shape" -v m="$mode" -v size="$size" -v t="$seconds" -v kb="$peak_kb" -v st="$status" \
                'BEGIN { mib = size / 1048576; above = kb / 1024 - mib; if (above < 0) above = 0;
                         printf "%-13s %-5s %9.1f %8.2f %9.1f %9.1f %8.3f %7s\n", s, m, mib, t, kb / 1024, above, t / mib, st }'
        done
    done
done
