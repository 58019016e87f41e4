#!/bin/bash
# Builds real COFF objects into OUTDIR, with the toolchains here:
#   gcc-{x64,x86}.o            mingw-w64 g++ -c
#   gcc-bigobj-x64.o           the same as a big object (-Wa,-mbig-obj)
#   clang-{x64,x86,arm64,arm}.obj  clang --target=<arch>-pc-windows-msvc -c:
#                              MSVC-mangled names, each machine's relocations
#   lto-x64.obj                clang -flto: LLVM bitcode
#   imports.lib                an llvm-dlltool import library: short import
#                              objects and the objects of its descriptor
#   imports/member-N.obj       its members, one file each
#   gnu-imports.a              a GNU long import library (mingw's dlltool)
#   objects.a, objects.lib     the objects above in archives by llvm-ar and
#                              llvm-lib (long member names included)
set -euo pipefail
out=$(realpath "${1:?usage: build_objects.sh OUTDIR}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out/imports"
cd "$here"
x86_64-w64-mingw32-g++ -O1 -c -o "$out/gcc-x64.o" objects.cpp
i686-w64-mingw32-g++ -O1 -c -o "$out/gcc-x86.o" objects.cpp
x86_64-w64-mingw32-g++ -O1 -c -Wa,-mbig-obj -o "$out/gcc-bigobj-x64.o" objects.cpp
for arch in x86_64:x64 i686:x86 aarch64:arm64 thumbv7:arm; do
    clang++ --target="${arch%%:*}-pc-windows-msvc" -O1 -c -o "$out/clang-${arch##*:}.obj" objects.cpp
done
clang++ --target=x86_64-pc-windows-msvc -O1 -flto -c -o "$out/lto-x64.obj" objects.cpp
llvm-dlltool -m i386:x86-64 -d realdll.def -l "$out/imports.lib"
x86_64-w64-mingw32-dlltool -d realdll.def -l "$out/gnu-imports.a"
(cd "$out" && rm -f objects.a && llvm-ar rcs objects.a gcc-x64.o gcc-bigobj-x64.o clang-x64.obj clang-arm64.obj)
(cd "$out" && llvm-lib /out:objects.lib clang-x64.obj gcc-x64.o gcc-bigobj-x64.o)
# Every member is named after the DLL: each is taken by its instance number.
count=$(llvm-ar t "$out/imports.lib" | wc -l)
cd "$out/imports"
for ((i = 1; i <= count; i++)); do
    llvm-ar xN "$i" "$out/imports.lib" realdll.dll
    mv realdll.dll "member-$i.obj"
done
