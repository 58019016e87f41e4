#!/bin/bash
# Times --signatures, which reads the whole file to compute the Authenticode
# digest: a mingw-built executable with 64 MiB of data appended, signed by
# osslsigncode with a throw-away certificate, with and without the option,
# against `osslsigncode verify` (which computes the same digest and verifies
# the signature besides); and peak memory, which must not grow with the file.
# Then peak RSS and CPU on a 600 MiB image signed the same way, with
# --signatures, --hashes and both (which share one pass); on a signature
# carrying 20,000 certificates (17 MB); and on the hostile signatures of
# bench/hostile_signatures.py.
#   bench/signatures.sh        (RUNS=N for the number of hyperfine runs,
#                               BIG_MIB=N for the size of the large image)
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in hyperfine openssl osslsigncode; do
    command -v $tool >/dev/null || { echo "needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
cmake --preset release >/dev/null
cmake --build --preset release --target quillon real_images >/dev/null
quillon=$PWD/build/release/quillon
out=build/bench/signatures
mkdir -p "$out"
exe=build/release/tests/real/realexe-x64.exe
if [[ ! -f $out/cert.pem ]]; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$out/key.pem" -out "$out/cert.pem" -days 30 \
        -subj "/CN=quillon benchmark" 2>/dev/null
fi
# An image of `exe` with MiB of random data appended, signed.
signed_image() {
    local mib=$1 path=$out/signed-${1}m.exe
    if [[ ! -f $path ]]; then
        { cat "$exe"; head -c $((mib << 20)) /dev/urandom; } > "$out/unsigned.exe"
        osslsigncode sign -certs "$out/cert.pem" -key "$out/key.pem" -h sha256 \
            -in "$out/unsigned.exe" -out "$path" >/dev/null
        rm "$out/unsigned.exe"
    fi
    echo "$path"
}
image=$(signed_image 64)
hyperfine -N -i --warmup 2 --runs "${RUNS:-10}" --style basic \
    -n "quillon" "$quillon $image" \
    -n "quillon --signatures" "$quillon --signatures $image" \
    -n "osslsigncode verify" "osslsigncode verify $image" 2>/dev/null | grep -E '^(Benchmark|  Time)'
for args in "" "--signatures"; do
    rss=$( { /usr/bin/time -f %M "$quillon" $args "$image" >/dev/null; } 2>&1 )
    echo "peak RSS, quillon $args: $rss KiB"
done

# Peak RSS and CPU of one run (the file in the page cache).
measure() {
    local label=$1
    shift
    /usr/bin/time -f "$label: peak RSS %M KiB, %e s wall, %U s user, %S s system" "$quillon" "$@" >/dev/null
}

big=$(signed_image "${BIG_MIB:-600}")
cat "$big" >/dev/null
echo "== $(du -m "$big" | cut -f1) MiB signed image"
for args in "" "--signatures" "--hashes" "--hashes --signatures"; do
    measure "quillon $args" $args "$big"
done

many=$out/certificates-20000.exe
if [[ ! -f $many ]]; then
    for _ in $(seq 20000); do cat "$out/cert.pem"; done > "$out/many.pem"
    osslsigncode sign -certs "$out/cert.pem" -key "$out/key.pem" -ac "$out/many.pem" -h sha256 \
        -in "$exe" -out "$many" >/dev/null
    rm "$out/many.pem"
fi
echo "== a signature carrying 20,001 certificates, $(stat -c %s "$many") bytes"
measure "quillon" --summary "$many"
measure "quillon --signatures" --summary --signatures "$many"
measure "quillon --signatures --json" --summary --signatures --json "$many"

echo "== hostile signatures (bench/hostile_signatures.py)"
bench/hostile_signatures.py "$exe" "$out/hostile"
for file in "$out"/hostile/*.exe; do
    measure "$(basename "$file") ($(stat -c %s "$file") bytes)" --summary --signatures "$file"
done
