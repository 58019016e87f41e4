#!/bin/bash
# Builds the Linux .deb (release preset) and the Windows .zip (windows-x64
# preset) with CPack, and checks what each holds. Packages land in the build
# folders: build/release/quillon_*.deb, build/windows-x64/quillon-*.zip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in release windows-x64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" >/dev/null
done
(cd build/release && cpack >/dev/null)
(cd build/windows-x64 && cpack >/dev/null)

deb=$(ls build/release/quillon_*.deb)
zip=$(ls build/windows-x64/quillon-*.zip)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/quillon ./usr/share/man/man1/quillon.1 \
            ./usr/share/bash-completion/completions/quillon ./usr/share/doc/quillon/README.md; do
    grep -q " $path\$" <<<"$contents" || { echo "$deb lacks $path" >&2; exit 1; }
done
listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
for name in quillon.exe README.md LICENSE; do
    grep -q "/$name\$" <<<"$listing" || { echo "$zip lacks $name" >&2; exit 1; }
done
# The completion offers the colour values after --color, also after
# "--color=" split at the "=" as bash does by default.
for words in "--color a" "--color = a"; do
    offered=$(bash -c 'source completions/quillon.bash; COMP_WORDS=(quillon $1); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quillon; echo "${COMPREPLY[*]}"' _ "$words")
    [[ $offered == "auto always" ]] || { echo "completion offered '$offered' after $words" >&2; exit 1; }
done
groff -man -Tutf8 -ww docs/quillon.1 >/dev/null 2>"build/man.log"
[[ ! -s build/man.log ]] || { cat build/man.log >&2; exit 1; }
echo "built $deb and $zip"
