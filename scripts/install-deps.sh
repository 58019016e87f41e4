#!/bin/bash
# Installs, from Debian's archive, whatever the build and the test suite need
# and this machine lacks. Does nothing when everything is present.
set -euo pipefail

missing=()
need() {  # need <package> <file or command that shows it is installed>
    if [[ "$2" == /* ]]; then [[ -e "$2" ]] || missing+=("$1")
    else command -v "$2" >/dev/null 2>&1 || missing+=("$1"); fi
}
need cmake cmake
need ninja-build ninja
need g++ g++
need clang clang++
need libclang-rt-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.asan-x86_64.a
need libgtest-dev /usr/include/gtest/gtest.h
need rapidjson-dev /usr/include/rapidjson/writer.h
need python3-jsonschema /usr/lib/python3/dist-packages/jsonschema/__init__.py
need llvm llvm-readobj
need hyperfine hyperfine
need libbenchmark-dev /usr/include/benchmark/benchmark.h
need pev readpe
need python3-pefile /usr/lib/python3/dist-packages/pefile.py
need dpkg-dev dpkg-shlibdeps
need groff-base groff
# The Windows build and its test under Wine. Never wine32: these machines run
# no 32-bit code, and with it installed the launcher fails for 64-bit programs.
need g++-mingw-w64-x86-64 x86_64-w64-mingw32-g++
need g++-mingw-w64-i686 i686-w64-mingw32-g++
need wine64 /usr/lib/wine/wine64
need wine wine

if ((${#missing[@]} == 0)); then
    exit 0
fi
echo "installing: ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
    echo "run as root, or install these packages yourself: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
