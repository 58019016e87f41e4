#!/bin/bash
# Installs, from Debian's archive, what this machine lacks and does nothing
# when everything is present.
#   scripts/install-deps.sh               the build, the test suite and the packages
#   scripts/install-deps.sh --build-only  what building quillon itself needs (the tool preset)
#   scripts/install-deps.sh --deb         what scripts/package.sh deb needs: the release
#                                         preset and the .deb, no Windows toolchain
set -euo pipefail

mode=all
case "${1:-}" in
    "") ;;
    --build-only) mode=build ;;
    --deb) mode=deb ;;
    *) echo "usage: $0 [--build-only|--deb]" >&2; exit 2 ;;
esac

missing=()
need() {  # need <package> <file or command that shows it is installed>
    if [[ "$2" == /* ]]; then [[ -e "$2" ]] || missing+=("$1")
    else command -v "$2" >/dev/null 2>&1 || missing+=("$1"); fi
}
need_package() {  # need_package <package>: for packages that no one path shows
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]] || missing+=("$1")
}
need cmake cmake
need ninja-build ninja
need g++ g++
need rapidjson-dev /usr/include/rapidjson/writer.h
need libssl-dev /usr/include/openssl/evp.h
# LLVM's demangler of Microsoft C++ names (--demangle), a static library.
need llvm-14-dev /usr/lib/llvm-14/lib/libLLVMDemangle.a
if [[ $mode == deb ]]; then
    # The release preset builds the test suite; the .deb is checked by
    # dpkg-deb, lintian, groff and a Python script, and the package's times
    # come from the last commit.
    need libgtest-dev /usr/include/gtest/gtest.h
    need dpkg-dev dpkg-shlibdeps
    need lintian lintian
    need groff-base groff
    need python3 python3
    need git git
fi
if [[ $mode == all ]]; then
    # The Python module: built by pip from this tree with Debian's pybind11
    # and setuptools, into a virtual environment, and tested with pytest.
    need python3-pybind11 /usr/lib/python3/dist-packages/pybind11/__init__.py
    need pybind11-dev /usr/include/pybind11/pybind11.h
    need_package python3-dev
    need python3-setuptools /usr/lib/python3/dist-packages/setuptools/__init__.py
    need python3-pip /usr/lib/python3/dist-packages/pip/__init__.py
    need_package python3-venv
    need python3-pytest /usr/lib/python3/dist-packages/pytest/__init__.py
    need clang clang++
    # The house style, checked by the test command (scripts/format.sh).
    need clang-format clang-format
    # The sanitizer and libFuzzer runtimes, whose paths name the architecture
    # and clang's version.
    need_package libclang-rt-dev
    need libgtest-dev /usr/include/gtest/gtest.h
    need python3-jsonschema /usr/lib/python3/dist-packages/jsonschema/__init__.py
    need llvm llvm-readobj
    # Real images with delay-load imports link with lld (GNU ld leaves that
    # directory entry empty).
    need lld ld.lld
    # The recipes of docs/recipes.md, run as written by their test.
    need jq jq
    # A real managed assembly for the CLR header's test.
    need libmono-corlib4.5-dll /usr/lib/mono/4.5/mscorlib.dll
    need hyperfine hyperfine
    # Sharding a collection over processes or hosts (bench/shard_demo.sh).
    need parallel parallel
    need libbenchmark-dev /usr/include/benchmark/benchmark.h
    need pev readpe
    need python3-pefile /usr/lib/python3/dist-packages/pefile.py
    # Signs images at test time, to check the Authenticode digests of --hashes.
    need osslsigncode osslsigncode
    need openssl openssl
    need dpkg-dev dpkg-shlibdeps
    # Signatures: a throw-away key and certificate, and images signed with
    # them at test time. (Debian's signed EFI binaries are downloaded and
    # unpacked by their test, never installed: that would touch the boot loader.)
    need openssl openssl
    need osslsigncode osslsigncode
    need groff-base groff
    need lintian lintian
    # The Windows zip, its entries sorted and their times fixed; the
    # packages' times are the last commit's.
    need zip zip
    need git git
    # The Windows build and its test under Wine. Never wine32: these machines run
    # no 32-bit code, and with it installed the launcher fails for 64-bit programs.
    need g++-mingw-w64-x86-64 x86_64-w64-mingw32-g++
    need g++-mingw-w64-i686 i686-w64-mingw32-g++
    need wine64 /usr/lib/wine/wine64
    # Without its preloader (only suggested by wine64) the loader's heap,
    # placed at random in the gigabyte above the loader, can cover the page
    # where Wine maps its shared user data; that start fails at exit status
    # 1 with nothing printed under WINEDEBUG=-all: one Wine run in thousands.
    # The preloader reserves Windows' address ranges before anything else.
    need wine64-preloader /usr/lib/wine/wine64-preloader
    need wine wine
fi

if ((${#missing[@]} == 0)); then
    exit 0
fi
echo "installing from Debian's archive: ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
    echo "run as root, or install these packages yourself: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# Without apt-utils (a minimal system) debconf says it delays configuring:
# not news to the reader.
apt-get install -y -qq --no-install-recommends "${missing[@]}" 2> >(grep -v '^debconf: delaying' >&2) >/dev/null
