#!/bin/bash
# Shards a collection with GNU parallel, as across hosts with --sshlogin, here
# on this machine alone: the images cut into batches of 50, each batch one
# quillon run, the outputs kept in input order. The result must be byte for
# byte the output of one run over the whole list.
#   bench/shard_demo.sh [DIR]   (default: Wine's 64-bit DLLs)
# Across hosts that see the files at the same paths, add for example
#   --sshlogin 8/host1,8/host2,:   (and -j 8 to quillon)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}

command -v parallel >/dev/null || { echo "needs GNU parallel (apt-get install parallel)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target quillon >/dev/null
quillon=$PWD/build/release/quillon
out=build/bench
mkdir -p "$out"

find "$dir" -type f -print0 | sort -z > "$out/shard.list"
echo "$(tr -cd '\0' < "$out/shard.list" | wc -c) files from $dir"

time "$quillon" --json -q -0 --files-from "$out/shard.list" > "$out/whole.jsonl"
time parallel -0 --will-cite --keep-order -X -N 50 "$quillon" --json -q -j 1 -- {} \
    < "$out/shard.list" > "$out/sharded.jsonl"
cmp "$out/whole.jsonl" "$out/sharded.jsonl"
echo "identical: $(wc -l < "$out/whole.jsonl") lines"
