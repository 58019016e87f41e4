#!/bin/bash
# Times --hashes: on the 1 GiB image of bench/peers.py (100 imports, 100
# exports, the rest a zero-filled overlay) against md5sum alone and the other
# digests' command-line tools, with the peak RSS of each; then the imphash of
# Wine's DLLs: one quillon run over all of them against pefile in one Python
# process.
#   bench/hashes.sh            (RUNS=N for the number of hyperfine runs)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target quillon make_adversarial >/dev/null
quillon=$PWD/build/release/quillon
out=build/bench
mkdir -p "$out"
image=$out/overlay-1GiB.dll
if [[ ! -f $image || $(stat -c %s "$image") -ne $((1 << 30)) ]]; then
    build/release/tests/make_adversarial "$image" --sections 4 --imports 100 --exports 100
    python3 - "$image" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:  # real zero-filled blocks, not a hole
    f.seek(0, 2)
    block = bytes(1 << 20)
    while f.tell() < 1 << 30:
        f.write(block[: (1 << 30) - f.tell()])
PY
fi
cat "$image" >/dev/null  # in the page cache for every run

echo "== 1 GiB image, $(nproc) cores"
hyperfine -N --warmup 1 --runs "${RUNS:-5}" --style basic --export-json "$out/hashes.json" \
    -n "md5sum" "md5sum $image" \
    -n "sha1sum" "sha1sum $image" \
    -n "sha256sum" "sha256sum $image" \
    -n "quillon --hashes" "$quillon --hashes $image" \
    -n "quillon (no --hashes)" "$quillon $image" 2>/dev/null | grep -E '^(Benchmark|  Time)'
python3 - "$out/hashes.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
md5 = results["md5sum"]["median"]
for name, r in results.items():
    print(f"{name:24} median {r['median']:.3f} s  user {r['user']:.3f} s  system {r['system']:.3f} s"
          f"  {r['median'] / md5:.2f} x md5sum")
PY
for command in "md5sum $image" "$quillon --hashes $image"; do
    /usr/bin/time -f "peak RSS %M KiB: ${command%% *}" $command >/dev/null
done

wine=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
if [[ -d $wine ]]; then
    mapfile -t dlls < <(find "$wine" -maxdepth 1 -name '*.dll' | sort)
    printf '%s\n' "${dlls[@]}" > "$out/wine-dlls.txt"
    echo "== imphash of ${#dlls[@]} Wine DLLs"
    cat > "$out/imphash.py" <<'PY'
import sys, pefile
for path in open(sys.argv[1]).read().split("\n"):
    if path:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        print(pe.get_imphash(), path)
PY
    hyperfine -N --warmup 1 --runs "${RUNS:-5}" --style basic \
        -n "quillon --json --hashes, one run" "$quillon --json --hashes ${dlls[*]}" \
        -n "quillon --json --summary --hashes, one run (no imphash)" "$quillon --json --summary --hashes ${dlls[*]}" \
        -n "pefile get_imphash, one process" "/usr/bin/python3 $out/imphash.py $out/wine-dlls.txt" 2>/dev/null |
        grep -E '^(Benchmark|  Time)'
fi
