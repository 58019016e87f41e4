#!/bin/bash
# Times reporting many files: quillon given all of them in one run, quillon
# run once per file (a shell loop), and GNU objdump -p given all of them; then
# JSON against text on the large generated images.
#   bench/many_files.sh [DIR]   (default: Wine's 64-bit DLLs, 500 of them)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}

command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target quillon make_adversarial >/dev/null
quillon=$PWD/build/release/quillon
out=build/bench
mkdir -p "$out"

mapfile -t files < <(find "$dir" -maxdepth 1 -name '*.dll' | sort | head -n 500)
((${#files[@]} > 0)) || { echo "no DLLs in $dir" >&2; exit 1; }
printf '%s\n' "${files[@]}" > "$out/files.txt"
echo "${#files[@]} files from $dir"

hyperfine -N --warmup 1 --runs "${RUNS:-10}" --style basic \
    -n "quillon, one run" "$quillon ${files[*]}" \
    -n "quillon --json, one run" "$quillon --json ${files[*]}" \
    -n "objdump -p, one run" "objdump -p ${files[*]}" 2>/dev/null | grep -E '^(Benchmark|  Time)'
hyperfine --warmup 1 --runs "${RUNS:-10}" --style basic \
    -n "quillon, a run per file" "xargs -a $out/files.txt -n 1 $quillon" 2>/dev/null | grep -E '^(Benchmark|  Time)'

generate=build/release/tests/make_adversarial
[[ -f $out/exports-1m.dll ]] || "$generate" "$out/exports-1m.dll" --sections 3 --imports 0 --exports 1000000
[[ -f $out/overlay-1g.dll ]] || "$generate" "$out/overlay-1g.dll" --sections 3 --imports 100 --exports 100 \
    --overlay $((1024 * 1024 * 1024))
hyperfine -N --warmup 2 --runs "${RUNS:-10}" --style basic \
    -n "text, 1,000,000 exports" "$quillon $out/exports-1m.dll" \
    -n "JSON, 1,000,000 exports" "$quillon --json $out/exports-1m.dll" 2>/dev/null | grep -E '^(Benchmark|  Time)'
for mode in "" --json; do
    /usr/bin/time -f "peak RSS %M KiB: quillon $mode on the 1 GiB image" "$quillon" $mode "$out/overlay-1g.dll" >/dev/null
done
