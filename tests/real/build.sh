#!/bin/bash
# Builds real PE images with Debian's mingw-w64 toolchains into OUTDIR:
#   realdll-{x64,x86}.dll  exports by name and one by ordinal only
#   realexe-{x64,x86}.exe  imports from realdll.dll by name and by ordinal
#   gui-x64.exe            Windows GUI subsystem
#   base-x64.exe           linked at image base 0x150000000
#   efi-x64.efi            a UEFI application (EFI subsystem)
#   fulldll-{x64,x86}.dll  realdll's exports plus two forwarders (fulldll.def)
#   delayexe-{x64,x86}.exe realexe with realdll.dll delay-loaded (clang, lld
#                          and llvm-dlltool: GNU ld leaves the delay-load
#                          directory entry empty)
#   buildid-x64.exe        with a CodeView (RSDS) debug entry (--build-id)
#   loadconfig-{x64,x86}.exe  with a load configuration directory
#                          (_load_config_used: lld points the directory at it,
#                          GNU ld does not)
#   overlay-x64.exe        realexe with 4 KiB of data appended
#   tlsres-x64.exe         with a TLS callback and resources (windres): a
#                          version resource, a manifest and a named type
#   debug-x64.exe          with DWARF sections, whose names (.debug_info...)
#                          are longer than 8 bytes and so live in the COFF
#                          string table
#   symbols-{x64,x86}.dll  not stripped: a COFF symbol table with a weak
#                          external, section and function definitions
#   cppnames-mingw-{x64,x86}.dll  C++ exports (cppnames.cpp) with Itanium
#                          names, not stripped: its COFF symbols carry them too
#   cppnames-msvc-x64.dll  the same with Microsoft names (clang's msvc target, lld-link)
#   cppuser-{mingw,msvc}-x64.exe  imports C++ names from those
set -euo pipefail
out=$(realpath "${1:?usage: build.sh OUTDIR}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$here"
common=(-O2 -s -Wl,--no-insert-timestamp)
for arch in x64 x86; do
    triple=x86_64-w64-mingw32
    [[ $arch == x86 ]] && triple=i686-w64-mingw32
    cc=$triple-gcc
    $cc "${common[@]}" -shared -o "$out/realdll-$arch.dll" realdll.c realdll.def
    # The import library comes from the .def file, so hidden_ordinal is
    # imported by its ordinal.
    $triple-dlltool -d realdll.def -l "$out/librealdll-$arch.a"
    $cc "${common[@]}" -o "$out/realexe-$arch.exe" realexe.c "$out/librealdll-$arch.a"
    $cc "${common[@]}" -shared -o "$out/fulldll-$arch.dll" realdll.c fulldll.def
    machine=i386:x86-64
    [[ $arch == x86 ]] && machine=i386
    llvm-dlltool -m "$machine" -d realdll.def -l "$out/librealdll-short-$arch.a"
    clang --target="$triple" -fuse-ld=lld -O2 -s -L"$(dirname "$($cc -print-libgcc-file-name)")" \
        -Wl,--delayload=realdll.dll -o "$out/delayexe-$arch.exe" realexe.c "$out/librealdll-short-$arch.a"
    clang --target="$triple" -fuse-ld=lld -O2 -s -L"$(dirname "$($cc -print-libgcc-file-name)")" \
        -o "$out/loadconfig-$arch.exe" loadconfig.c
done
x86_64-w64-mingw32-gcc -O2 -g -Wl,--no-insert-timestamp -o "$out/debug-x64.exe" realexe.c "$out/librealdll-x64.a"
x86_64-w64-mingw32-gcc "${common[@]}" -Wl,--build-id -o "$out/buildid-x64.exe" realexe.c "$out/librealdll-x64.a"
{ cat "$out/realexe-x64.exe"; head -c 4096 /dev/zero | tr '\0' 'O'; } > "$out/overlay-x64.exe"
x86_64-w64-mingw32-gcc "${common[@]}" -mwindows -o "$out/gui-x64.exe" gui.c
x86_64-w64-mingw32-gcc "${common[@]}" -Wl,--image-base,0x150000000 -o "$out/base-x64.exe" realexe.c "$out/librealdll-x64.a"
x86_64-w64-mingw32-gcc "${common[@]}" -nostdlib -shared -Wl,--subsystem,10 -e efi_main -o "$out/efi-x64.efi" efi.c
x86_64-w64-mingw32-windres -O coff -I "$here" -o "$out/tlsres.o" tlsres.rc
x86_64-w64-mingw32-gcc "${common[@]}" -o "$out/tlsres-x64.exe" tlsres.c "$out/tlsres.o"
x86_64-w64-mingw32-gcc -O2 -nostdlib -shared -Wl,--no-insert-timestamp -e DllMainCRTStartup \
    -o "$out/symbols-x64.dll" symbols.c
i686-w64-mingw32-gcc -O2 -nostdlib -shared -Wl,--no-insert-timestamp -e _DllMainCRTStartup@12 \
    -o "$out/symbols-x86.dll" symbols.c
for arch in x64 x86; do
    triple=x86_64-w64-mingw32
    [[ $arch == x86 ]] && triple=i686-w64-mingw32
    $triple-g++ -O2 -shared -Wl,--no-insert-timestamp -o "$out/cppnames-mingw-$arch.dll" cppnames.cpp
done
x86_64-w64-mingw32-g++ "${common[@]}" -o "$out/cppuser-mingw-x64.exe" cppuser.cpp "$out/cppnames-mingw-x64.dll"
# Without the C library, which the msvc target does not have here; the
# import library comes from lld-link.
clang++ --target=x86_64-pc-windows-msvc -O2 -fno-exceptions -c -o "$out/cppnames.obj" cppnames.cpp
clang++ --target=x86_64-pc-windows-msvc -O2 -fno-exceptions -c -o "$out/cppuser.obj" cppuser.cpp
lld-link /dll /noentry /nodefaultlib /brepro /out:"$out/cppnames-msvc-x64.dll" /implib:"$out/cppnames-msvc-x64.lib" \
    "$out/cppnames.obj"
lld-link /entry:main /nodefaultlib /brepro /subsystem:console /out:"$out/cppuser-msvc-x64.exe" "$out/cppuser.obj" \
    "$out/cppnames-msvc-x64.lib"
rm -f "$out"/librealdll-*.a "$out/tlsres.o" "$out"/cppnames*.obj "$out"/cppuser.obj "$out"/cppnames-msvc-x64.lib
