#!/bin/bash
# Rebuilds the real images of the fuzzer's seed corpus with Debian's
# mingw-w64 toolchains (gcc-mingw-w64-x86-64, gcc-mingw-w64-i686).
set -euo pipefail
cd "$(dirname "$0")"
out=../seeds
for target in x86_64 i686; do
    cc=$target-w64-mingw32-gcc
    # 32-bit symbols carry a leading underscore, stdcall ones their argument size.
    dll_entry=DllMainCRTStartup exe_entry=mainCRTStartup
    if [[ $target == i686 ]]; then dll_entry=_DllMainCRTStartup@12 exe_entry=_mainCRTStartup; fi
    flags=(-Os -s -nostdlib -fno-asynchronous-unwind-tables -Wl,--no-insert-timestamp)
    $cc "${flags[@]}" -shared -e "$dll_entry" -o "$out/real-$target.dll" seed_dll.c seed_dll.def -lkernel32
    $cc "${flags[@]}" -e "$exe_entry" -o "$out/real-$target.exe" seed_exe.c -lkernel32 -luser32
done
