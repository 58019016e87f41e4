#!/bin/bash
# Builds, into OUTDIR, real images linked with each mitigation on and off,
# and copies of one signed at build time, for the hardening checks:
#   hardened-{x64,x86}.exe, hardened-x64.dll
#                          lld-link with /dynamicbase /highentropyva /nxcompat
#                          /guard:cf /cetcompat (/safeseh on x86, with one
#                          registered handler), a load configuration and the
#                          default stack cookie (mitigations.c)
#   nodynamicbase-x64.exe  /dynamicbase:no        nonx-x64.exe      /nxcompat:no
#   nohighentropy-x64.exe  /highentropyva:no      noguard-x64.exe   without /guard:cf
#   nocet-x64.exe          without /cetcompat     lowbase-x64.dll   /base:0x10000000
#   wx-x64.exe             .data writable and executable (/section:.data,rwe)
#   shared-x64.exe         .data writable and shared (/section:.data,rws)
#   nocookie-x64.exe       SecurityCookie 0       fixedcookie-x64.exe a cookie the
#                                                 loader keeps as it is
#   noloadconfig-x64.exe   no load configuration (no _load_config_used)
#   nosafeseh-x86.exe      /safeseh:no with the handler
#   mingw-x64.exe, mingw-{nodynamicbase,nonx,nohighentropy}-x64.exe
#                          GNU ld's defaults, then --disable-dynamicbase,
#                          --disable-nxcompat, --disable-high-entropy-va
#   signed-sha256-x64.exe, signed-sha1-x64.exe, signed-dual-x64.exe
#                          hardened-x64.exe signed by a leaf of a chain made
#                          here (root, intermediate, leaf) with SHA-256, SHA-1,
#                          and SHA-1 with a nested SHA-256 signature
#   tampered-x64.exe       signed-sha256-x64.exe with one byte of code changed
#   chain/root.pem         the chain's root, for peers that verify it
set -euo pipefail
out=$(realpath "${1:?usage: build_mitigations.sh OUTDIR}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

compile() {  # compile <target> <object> [flags...]
    local target=$1 object=$2
    shift 2
    clang --target="$target" -O2 -Xclang -cfguard "$@" -c "$here/mitigations.c" -o "$work/$object"
}
compile x86_64-pc-windows-msvc m64.obj
compile i686-pc-windows-msvc m32.obj
compile x86_64-pc-windows-msvc nocookie64.obj -DCOOKIE=0
compile x86_64-pc-windows-msvc fixedcookie64.obj -DCOOKIE_VALUE=0x1234
compile x86_64-pc-windows-msvc noloadconfig64.obj -D_load_config_used=not_a_load_config
clang --target=i686-pc-windows-msvc -c "$here/safeseh_handler.s" -o "$work/seh32.obj"

link() {  # link <output> <objects and flags...>
    local output=$1
    shift
    lld-link /nologo /nodefaultlib /subsystem:console /timestamp:0 /implib:"$work/$output.lib" /out:"$out/$output" "$@"
}
hardened64=(/entry:main /dynamicbase /highentropyva /nxcompat /guard:cf /cetcompat)
link hardened-x64.exe "${hardened64[@]}" "$work/m64.obj"
link hardened-x64.dll /dll /noentry /dynamicbase /highentropyva /nxcompat /guard:cf /cetcompat "$work/m64.obj"
link hardened-x86.exe /entry:main /dynamicbase /nxcompat /guard:cf /cetcompat /safeseh "$work/m32.obj" "$work/seh32.obj"
link nosafeseh-x86.exe /entry:main /dynamicbase /nxcompat /guard:cf /cetcompat /safeseh:no "$work/m32.obj" "$work/seh32.obj"
link nodynamicbase-x64.exe "${hardened64[@]}" /dynamicbase:no "$work/m64.obj"
link nonx-x64.exe "${hardened64[@]}" /nxcompat:no "$work/m64.obj"
link nohighentropy-x64.exe "${hardened64[@]}" /highentropyva:no "$work/m64.obj"
link noguard-x64.exe /entry:main /dynamicbase /highentropyva /nxcompat /cetcompat "$work/m64.obj"
link nocet-x64.exe /entry:main /dynamicbase /highentropyva /nxcompat /guard:cf "$work/m64.obj"
link lowbase-x64.dll /dll /noentry /dynamicbase /highentropyva /nxcompat /guard:cf /cetcompat /base:0x10000000 "$work/m64.obj"
link wx-x64.exe "${hardened64[@]}" /section:.data,rwe "$work/m64.obj"
link shared-x64.exe "${hardened64[@]}" /section:.data,rws "$work/m64.obj"
link nocookie-x64.exe "${hardened64[@]}" "$work/nocookie64.obj"
link fixedcookie-x64.exe "${hardened64[@]}" "$work/fixedcookie64.obj"
link noloadconfig-x64.exe "${hardened64[@]}" "$work/noloadconfig64.obj"

mingw=(x86_64-w64-mingw32-gcc -O2 -s -Wl,--no-insert-timestamp -mwindows)
"${mingw[@]}" -o "$out/mingw-x64.exe" "$here/gui.c"
"${mingw[@]}" -Wl,--disable-dynamicbase -o "$out/mingw-nodynamicbase-x64.exe" "$here/gui.c"
"${mingw[@]}" -Wl,--disable-nxcompat -o "$out/mingw-nonx-x64.exe" "$here/gui.c"
"${mingw[@]}" -Wl,--disable-high-entropy-va -o "$out/mingw-nohighentropy-x64.exe" "$here/gui.c"

# A chain: root -> intermediate -> leaf, the leaf for code signing.
chain=$out/chain
mkdir -p "$chain"
cd "$work"
cat > ca.ext <<'CONF'
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
CONF
cat > leaf.ext <<'CONF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
CONF
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out "$chain/root.pem" -days 3650 \
    -subj "/CN=Quillon Test Root/O=quillon tests" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout intermediate.key -out intermediate.csr \
    -subj "/CN=Quillon Test Intermediate/O=quillon tests" 2>/dev/null
openssl x509 -req -in intermediate.csr -CA "$chain/root.pem" -CAkey root.key -CAcreateserial -days 3650 \
    -extfile ca.ext -out intermediate.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr \
    -subj "/CN=Quillon Test Signer/O=quillon tests" 2>/dev/null
openssl x509 -req -in leaf.csr -CA intermediate.pem -CAkey intermediate.key -CAcreateserial -days 365 \
    -extfile leaf.ext -out leaf.pem 2>/dev/null
cat leaf.pem intermediate.pem > chain.pem
sign() {  # sign <digest> <input> <output> [flags...]
    local digest=$1 input=$2 output=$3
    shift 3
    rm -f "$output"
    osslsigncode sign -certs chain.pem -key leaf.key -h "$digest" "$@" -in "$input" -out "$output" >/dev/null
}
sign sha256 "$out/hardened-x64.exe" "$out/signed-sha256-x64.exe"
sign sha1 "$out/hardened-x64.exe" "$out/signed-sha1-x64.exe"
sign sha256 "$out/signed-sha1-x64.exe" "$out/signed-dual-x64.exe" -nest
# One byte of the code section's data (at file offset 0x400), which the
# Authenticode digest covers.
cp "$out/signed-sha256-x64.exe" "$out/tampered-x64.exe"
printf '\xcc' | dd of="$out/tampered-x64.exe" bs=1 seek=$((0x400)) conv=notrunc status=none
