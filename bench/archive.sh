#!/bin/bash
# Times the archive walk (every member's header and name, then every symbol
# of the index, one line each: bench/archive_walk.cpp) against llvm-ar t
# (the members) and llvm-nm --print-armap (the index, and then every
# member's own symbols, which is more work than the index alone) on the
# largest archives here, then on generated archives of N members and N
# symbols, to show the time per member flat as N grows (the time of a
# program that does nothing, about 15 ms here, is in every row). Prints markdown
# tables of median times (hyperfine, output to /dev/null).
set -euo pipefail
cd "$(dirname "$0")/.."

command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target archive_walk >/dev/null
walk=build/release/tests/archive_walk
dir=build/bench
mkdir -p "$dir"

median_ms() {  # median milliseconds of one command, output discarded
    hyperfine -N --warmup 2 --runs "${RUNS:-10}" --style none --export-csv "$dir/run.csv" "$1" >/dev/null 2>&1 ||
        { echo "failed"; return; }
    awk -F, 'NR == 2 { printf "%.1f", $4 * 1000 }' "$dir/run.csv"
}

# The largest COFF archives (mingw-w64's) and the largest archive of all
# under /usr/lib (ELF objects, in the same container).
mapfile -t archives < <(
    { find /usr/x86_64-w64-mingw32/lib /usr/lib/gcc/x86_64-w64-mingw32 -name '*.a' -printf '%s %p\n' | sort -rn | head -3
      find /usr/lib -name '*.a' -printf '%s %p\n' | sort -rn | head -1; } | cut -d' ' -f2-)
echo "| archive | size | members | symbols | bytes read | walk ms | llvm-ar t ms | index ms | llvm-nm --print-armap ms |"
echo "|---|---|---|---|---|---|---|---|---|"
for archive in "${archives[@]}"; do
    read -r _ members _ symbols _ size _ read < <("$walk" "$archive" 2>&1 >/dev/null)
    printf '| %s | %.1f MB | %s | %s | %s | %s | %s | %s | %s |\n' "${archive#/usr/}" "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')" \
        "$members" "$symbols" "$read" "$(median_ms "$walk $archive members")" "$(median_ms "llvm-ar t $archive")" \
        "$(median_ms "$walk $archive index")" "$(median_ms "llvm-nm --print-armap $archive")"
done

# N members of 2 bytes, N symbols in GNU's index, N/2 names long enough for "//".
generate() {  # path count
    /usr/bin/python3 - "$1" "$2" <<'PY'
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
names = [f"member_with_a_long_name_{i}.o" if i % 2 else f"m{i}.o" for i in range(n)]
long_names, long_at = bytearray(), {}
for name in names:
    if len(name) > 15:
        long_at[name] = len(long_names)
        long_names += name.encode() + b"/\n"
def header(name, size):
    return f"{name:<16}{0:<12}{0:<6}{0:<6}{644:<8}{size:<10}`\n".encode()
symbols = [f"symbol_{i}".encode() + b"\0" for i in range(n)]
index_size = 4 + 4 * n + sum(map(len, symbols))
offset = 8 + 60 + index_size + index_size % 2 + 60 + len(long_names) + len(long_names) % 2
offsets = []
for name in names:
    offsets.append(offset)
    offset += 60 + 2
with open(path, "wb") as out:
    out.write(b"!<arch>\n")
    index = struct.pack(">I", n) + b"".join(struct.pack(">I", o) for o in offsets) + b"".join(symbols)
    out.write(header("/", len(index)) + index + b"\n" * (len(index) % 2))
    out.write(header("//", len(long_names)) + long_names + b"\n" * (len(long_names) % 2))
    for name in names:
        out.write(header(f"/{long_at[name]}" if name in long_at else name + "/", 2) + b"xy")
PY
}
echo
echo "| generated archive | size | walk ms | ns per member | llvm-ar t ms | index ms | ns per symbol | llvm-nm --print-armap ms |"
echo "|---|---|---|---|---|---|---|---|"
for n in 10000 100000 1000000; do
    archive="$dir/archive-$n.a"
    [[ -f $archive ]] || generate "$archive" "$n"
    members_ms=$(median_ms "$walk $archive members")
    index_ms=$(median_ms "$walk $archive index")
    printf '| %s members | %.1f MB | %s | %s | %s | %s | %s | %s |\n' "$n" \
        "$(awk -v s="$(stat -c %s "$archive")" 'BEGIN { print s / 1e6 }')" \
        "$members_ms" "$(awk -v ms="$members_ms" -v n="$n" 'BEGIN { printf "%.0f", ms * 1e6 / n }')" \
        "$(median_ms "llvm-ar t $archive")" \
        "$index_ms" "$(awk -v ms="$index_ms" -v n="$n" 'BEGIN { printf "%.0f", ms * 1e6 / n }')" \
        "$(median_ms "llvm-nm --print-armap $archive")"
done

# The whole report of the largest COFF archives, every member's header,
# sections, relocations and symbols, against llvm-readobj asked for the same.
echo
echo "| archive | quillon ms | quillon --json ms | llvm-readobj --file-headers --sections --relocations --symbols ms |"
echo "|---|---|---|---|"
cmake --build --preset release --target quillon >/dev/null
for archive in "${archives[@]:0:3}"; do
    printf '| %s | %s | %s | %s |\n' "${archive#/usr/}" "$(median_ms "build/release/quillon $archive")" \
        "$(median_ms "build/release/quillon --json $archive")" \
        "$(median_ms "llvm-readobj --file-headers --sections --relocations --symbols $archive")"
done
