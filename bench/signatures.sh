#!/bin/bash
# Times --signatures, which reads the whole file to compute the Authenticode
# digest: a mingw-built executable with 64 MiB of data appended, signed by
# osslsigncode with a throw-away certificate, with and without the option,
# against `osslsigncode verify` (which computes the same digest and verifies
# the signature besides); and peak memory, which must not grow with the file.
#   bench/signatures.sh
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
if [[ ! -f $out/signed-64m.exe ]]; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$out/key.pem" -out "$out/cert.pem" -days 30 \
        -subj "/CN=quillon benchmark" 2>/dev/null
    { cat build/release/tests/real/realexe-x64.exe; head -c 67108864 /dev/urandom; } > "$out/unsigned-64m.exe"
    osslsigncode sign -certs "$out/cert.pem" -key "$out/key.pem" -h sha256 \
        -in "$out/unsigned-64m.exe" -out "$out/signed-64m.exe" >/dev/null
fi
image=$out/signed-64m.exe
hyperfine -N -i --warmup 2 --runs "${RUNS:-10}" --style basic \
    -n "quillon" "$quillon $image" \
    -n "quillon --signatures" "$quillon --signatures $image" \
    -n "osslsigncode verify" "osslsigncode verify $image" 2>/dev/null | grep -E '^(Benchmark|  Time)'
for args in "" "--signatures"; do
    rss=$( { /usr/bin/time -f %M "$quillon" $args "$image" >/dev/null; } 2>&1 )
    echo "peak RSS, quillon $args: $rss KiB"
done
