#!/bin/bash
# Formats every C++ file of the repository in the house style (.clang-format).
#   scripts/format.sh          rewrites the files
#   scripts/format.sh --check  changes nothing; fails, naming the files, when one is not formatted
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "needs clang-format (scripts/install-deps.sh)" >&2; exit 1; }
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h' '*.c')
case "${1:-}" in
    "") clang-format -i "${files[@]}" ;;
    --check)
        if ! clang-format --dry-run --Werror "${files[@]}" 2>/dev/null; then
            clang-format --dry-run "${files[@]}" 2>&1 | grep -E '^[^ ].*: warning' | cut -d: -f1 | sort -u >&2
            echo "these files are not formatted: scripts/format.sh formats them" >&2
            exit 1
        fi
        ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
