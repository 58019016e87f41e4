#!/bin/bash
# Installs the Python module with pip, as the README says, into a virtual
# environment of its own (build/python-venv, over Debian's Python and its
# packages: pybind11, setuptools, pytest), then runs its tests against the
# release build's command line, the images the suite built and the real
# images installed (Wine's DLLs, Mono, EFI and NSIS stubs, where present).
# Run after the release build and its tests (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

python=/usr/bin/python3  # Debian's, whatever else is first on the PATH
venv=$PWD/build/python-venv
release=$PWD/build/release
[[ -x $venv/bin/python ]] || "$python" -m venv --system-site-packages "$venv"
# No package index: everything the build needs is Debian's.
"$venv/bin/pip" install --quiet --no-build-isolation --no-deps --no-index .

dirs=()
for dir in "$release/tests/real" "$release/tests/built-images" \
           /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/x86_64-linux-gnu/wine/i386-windows \
           /usr/lib/mono/4.5 /usr/lib/systemd/boot/efi /usr/lib/shim /usr/share/nsis/Stubs; do
    if [[ -d $dir ]]; then dirs+=("$dir"); fi
done
export QUILLON_BINARY=$release/quillon
QUILLON_IMAGE_DIRS=$(IFS=:; echo "${dirs[*]}")
export QUILLON_IMAGE_DIRS
# From outside the source tree, so that the installed package is the one imported.
cd tests/python
exec "$venv/bin/python" -m pytest -q -p no:cacheprovider "$@" .
