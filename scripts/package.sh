#!/bin/bash
# Builds the packages with the release build's and the Windows build's
# executables, checks what each holds, runs Debian's package checker on the
# .deb, then packages again and checks that the bytes are the same:
#   scripts/package.sh        the .deb (release preset) and the .zip (windows-x64 preset)
#   scripts/package.sh deb    the .deb alone: no Windows toolchain needed
#   scripts/package.sh zip    the .zip alone
# The packages are named by the project's version and land in the build
# folders: build/release/quillon_<version>_<arch>.deb and
# build/windows-x64/quillon-<version>-windows-x86_64.zip. Every time in them
# is SOURCE_DATE_EPOCH, by default the last commit's, so that one commit
# gives the same packages whenever and wherever it is built.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "$*" >&2; exit 1; }
case "${1:-}" in
    "") make_deb=true make_zip=true presets=(release windows-x64) deps=() ;;
    deb) make_deb=true make_zip=false presets=(release) deps=(--deb) ;;
    zip) make_deb=false make_zip=true presets=(windows-x64) deps=() ;;
    *) echo "usage: $0 [deb|zip]" >&2; exit 2 ;;
esac
scripts/install-deps.sh "${deps[@]}"
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        fail "not a git checkout: set SOURCE_DATE_EPOCH to the time the packages carry"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds: '$SOURCE_DATE_EPOCH'"
# CPack gives every file and directory of the .deb this time; the zip's
# entries get it from touch, as a local time, so the zone is fixed too.
export SOURCE_DATE_EPOCH TZ=UTC

for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" >/dev/null
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/${presets[0]}/CMakeCache.txt")
deb=build/release/quillon_${version}_$(dpkg --print-architecture).deb
package_deb() {
    rm -f "$deb"  # a package left by an earlier run must not pass for this one
    (cd build/release && cpack >/dev/null)
}
# The zip is made from the installed files rather than by CPack, whose
# entries follow the order the folder lists them in: here they are sorted,
# with fixed modes and times and no extra fields (-X), one folder of files.
if $make_zip; then
    zip_name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' build/windows-x64/CPackConfig.cmake)
    zip=build/windows-x64/$zip_name.zip
fi
package_zip() {
    local stage=build/windows-x64/zip-stage
    rm -rf "$stage" "$zip"
    # Not --strip: the linker has stripped the executable already (-s), and
    # strip would write SOURCE_DATE_EPOCH into its TimeDateStamp, which the
    # linker left 0.
    cmake --install build/windows-x64 --prefix "$stage/$zip_name" >/dev/null
    find "$stage" -type f -exec chmod 0644 {} +
    chmod 0755 "$stage/$zip_name/quillon.exe"
    find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    local archive=$PWD/$zip
    (cd "$stage" && find "$zip_name" -type f | LC_ALL=C sort | zip -X -D -q "$archive" -@)
}

check_deb() {
    # The .deb: its files, unpacked and compared with what they come from.
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    doc=./usr/share/doc/quillon
    for path in ./usr/bin/quillon ./usr/share/man/man1/quillon.1.gz \
                ./usr/share/bash-completion/completions/quillon \
                ./usr/share/quillon/quillon.schema.json \
                $doc/copyright $doc/changelog.gz $doc/README.md.gz; do
        grep -qx "$path" <<<"$contents" || fail "$deb lacks $path"
    done
    unpacked=build/deb-contents
    rm -rf "$unpacked"
    dpkg-deb -x "$deb" "$unpacked"
    [[ $("$unpacked/usr/bin/quillon" --version) == "quillon $version" ]] || fail "the packaged quillon is not $version"
    ! grep -q -F "$PWD/" "$unpacked/usr/bin/quillon" || fail "the packaged quillon names the build folder $PWD"
    # Both archives of the .deb: each entry with the time SOURCE_DATE_EPOCH
    # and root's numeric owner; the files sorted (the control archive's two,
    # md5sums then control, come in CPack's fixed order).
    for part in --ctrl-tarfile --fsys-tarfile; do
        dpkg-deb "$part" "$deb" | python3 -c '
import sys, tarfile
epoch, part = int(sys.argv[1]), sys.argv[2]
entries = list(tarfile.open(fileobj=sys.stdin.buffer, mode="r|"))
names = [entry.name for entry in entries]
assert names == (sorted(names) if part == "--fsys-tarfile" else ["./md5sums", "./control"]), names
for entry in entries:
    assert (entry.mtime, entry.uid, entry.gid) == (epoch, 0, 0), (entry.name, entry.mtime, entry.uid, entry.gid)
' "$SOURCE_DATE_EPOCH" "$part" || fail "$deb ($part): entries out of order, or not of time $SOURCE_DATE_EPOCH and owner 0"
    done
    # Compressed with -9 and without a name or a time, the bytes are exactly these.
    gzip -9n -c docs/quillon.1 | cmp -s - "$unpacked/usr/share/man/man1/quillon.1.gz" ||
        fail "the man page is not docs/quillon.1 compressed by gzip -9n"
    gzip -9n -c packaging/changelog | cmp -s - "$unpacked/usr/share/doc/quillon/changelog.gz" ||
        fail "changelog.gz is not packaging/changelog compressed by gzip -9n"
    [[ $(dpkg-parsechangelog -l packaging/changelog -S Version) == "$version" ]] ||
        fail "packaging/changelog's last entry is not version $version"
    # The copyright file: Debian's machine-readable format, quillon's licence as
    # LICENSE words it, RapidJSON's notices as its headers and Debian word them,
    # and LLVM's demangler under its licence.
    python3 - "$unpacked/usr/share/doc/quillon/copyright" LICENSE /usr/share/doc/rapidjson-dev/copyright \
              /usr/include/rapidjson/rapidjson.h <<'PY' || fail "$deb: the copyright file is wrong"
import re, sys
text, licence, rapidjson_debian, rapidjson_header = (open(p, encoding="utf-8").read() for p in sys.argv[1:])
paragraphs = [p for p in text.split("\n\n") if p.strip()]
def fields(paragraph):
    out, name = {}, None
    for line in paragraph.split("\n"):
        if line.startswith(" "):
            out[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            out[name] = value.strip()
    return out
header, *rest = [fields(p) for p in paragraphs]
assert header["Format"] == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", header
assert header["Upstream-Name"] == "quillon"
files = {p["Files"]: p for p in rest if "Files" in p}
licences = {p["License"].split("\n")[0]: p["License"] for p in rest if "Files" not in p}
assert set(files) == {"*", "rapidjson/*", "src/pe/ordinal_names.cpp", "llvm/Demangle/*"}, files.keys()
assert "Ero Carrera" in files["src/pe/ordinal_names.cpp"]["Copyright"]
# LLVM's demangler, linked in for --demangle, under its own licence.
assert files["llvm/Demangle/*"]["License"] == "Apache-2.0 WITH LLVM-exception", files["llvm/Demangle/*"]
for stanza in files.values():
    assert stanza["Copyright"] and stanza["License"] in licences, stanza
# The Expat text, unfolded, is LICENSE's permission notice word for word.
body = licences["Expat"].split("\n")[1:]
unfolded = "\n".join("" if line == " ." else line[1:] for line in body)
assert unfolded == licence[licence.index("Permission"):].rstrip("\n"), "Expat text differs from LICENSE"
owner = re.search(r"^Copyright \(c\) (.+)$", licence, re.M).group(1)
assert files["*"]["Copyright"] == owner, (files["*"]["Copyright"], owner)
holders = [re.sub(r"^Copyright \(C\) ", "", h).rstrip(". ") for h in
           re.findall(r"Copyright \(C\) [^\n]*?(?= All rights|\n)", rapidjson_header) +
           [rapidjson_debian.split("Files: *\nCopyright: ")[1].split("\n")[0]]]
for holder in holders:
    assert holder in files["rapidjson/*"]["Copyright"], holder
PY
    # Debian's package checker: errors fail the build, warnings and notes are shown.
    lintian --fail-on error --display-info "$deb" 2> >(grep -v '^running with root privileges' >&2) ||
        fail "lintian found errors in $deb"
}

check_zip() {
    # The .zip: its entries sorted, each with the time SOURCE_DATE_EPOCH (in
    # UTC, an odd second rounded up as zip does: the format keeps even ones)
    # and no extra field; quillon.exe with no link time in its PE header and
    # no build folder in it; Windows text files (CRLF), each the same text as
    # its source, and the README's version filled in.
    python3 - "$zip" "$zip_name" "$version" "$SOURCE_DATE_EPOCH" "$PWD/" <<'PY' || fail "$zip is wrong"
import sys, time, zipfile
path, top, version, epoch, build_folder = sys.argv[1:]
archive = zipfile.ZipFile(path)
entries = archive.infolist()
assert [e.filename for e in entries] == sorted(e.filename for e in entries), archive.namelist()
stamp = time.gmtime((int(epoch) + 1) & ~1)[:6]
for entry in entries:
    assert entry.date_time == stamp, (entry.filename, entry.date_time, stamp)
    assert entry.extra == b"", (entry.filename, entry.extra)
exe = archive.read(f"{top}/quillon.exe")
pe = int.from_bytes(exe[0x3C:0x40], "little")
assert exe[pe:pe + 4] == b"PE\0\0" and exe[pe + 8:pe + 12] == bytes(4), "TimeDateStamp is not 0"
assert build_folder.encode() not in exe, f"quillon.exe names the build folder {build_folder}"
expected = {"quillon.exe": None,
            "README.txt": open("packaging/windows/README.txt", "rb").read().replace(b"@PROJECT_VERSION@", version.encode()),
            "LICENSE.txt": open("LICENSE", "rb").read(),
            "LICENSE-RapidJSON.txt": open("packaging/windows/LICENSE-RapidJSON.txt", "rb").read(),
            "LICENSE-pefile.txt": open("packaging/windows/LICENSE-pefile.txt", "rb").read()}
names = {n for n in archive.namelist() if not n.endswith("/")}
assert names == {f"{top}/{n}" for n in expected} | {f"{top}/quillon.schema.json"}, sorted(names)
assert archive.read(f"{top}/quillon.schema.json") == open("docs/quillon.schema.json", "rb").read()
assert archive.read(f"{top}/quillon.exe")[:2] == b"MZ"
for name, source in expected.items():
    if source is None:
        continue
    data = archive.read(f"{top}/{name}")
    assert data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n"), f"{name}: not CRLF throughout"
    assert data.replace(b"\r\n", b"\n") == source, f"{name}: differs from its source"
PY
}

if $make_deb; then
    package_deb
    check_deb
fi
if $make_zip; then
    package_zip
    check_zip
fi

# The completion offers the colour values after --color, also after
# "--color=" split at the "=" as bash does by default.
for words in "--color a" "--color = a"; do
    offered=$(bash -c 'source completions/quillon.bash; COMP_WORDS=(quillon $1); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quillon; echo "${COMPREPLY[*]}"' _ "$words")
    [[ $offered == "auto always" ]] || fail "completion offered '$offered' after $words"
done
groff -man -Tutf8 -ww docs/quillon.1 >/dev/null 2>"build/man.log"
[[ ! -s build/man.log ]] || { cat build/man.log >&2; exit 1; }

# Packaging the same build again, its executables touched as a later build
# of the same commit would leave them, must give the same bytes. (That two
# builds of one commit give the same executables is checked by hand:
# docs/design.md, Packages.)
first=build/packages-first
rm -rf "$first"
mkdir -p "$first"
packages=()
if $make_deb; then
    packages+=("$deb")
    touch build/release/quillon
fi
if $make_zip; then
    packages+=("$zip")
    touch build/windows-x64/quillon.exe
fi
mv "${packages[@]}" "$first/"
if $make_deb; then package_deb; fi
if $make_zip; then package_zip; fi
for package in "${packages[@]}"; do
    cmp "$first/${package##*/}" "$package" || fail "$package: a second packaging of the same build differs"
done
echo "built ${packages[*]} (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH); packaged again, the same bytes"
