#!/bin/bash
# Builds the Linux .deb (release preset) and the Windows .zip (windows-x64
# preset) with CPack, checks what each holds, and runs Debian's package checker
# on the .deb. The packages are named by the project's version and land in the
# build folders: build/release/quillon_<version>_<arch>.deb and
# build/windows-x64/quillon-<version>-windows-x86_64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in release windows-x64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" >/dev/null
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
deb=build/release/quillon_${version}_$(dpkg --print-architecture).deb
zip_name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' build/windows-x64/CPackConfig.cmake)
zip=build/windows-x64/$zip_name.zip
# A package left by an earlier run must not pass for this one.
rm -f "$deb" "$zip"
(cd build/release && cpack >/dev/null)
(cd build/windows-x64 && cpack >/dev/null)
fail() { echo "$*" >&2; exit 1; }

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
# Compressed with -9 and without a name or a time, the bytes are exactly these.
gzip -9n -c docs/quillon.1 | cmp -s - "$unpacked/usr/share/man/man1/quillon.1.gz" ||
    fail "the man page is not docs/quillon.1 compressed by gzip -9n"
gzip -9n -c packaging/changelog | cmp -s - "$unpacked/usr/share/doc/quillon/changelog.gz" ||
    fail "changelog.gz is not packaging/changelog compressed by gzip -9n"
[[ $(dpkg-parsechangelog -l packaging/changelog -S Version) == "$version" ]] ||
    fail "packaging/changelog's last entry is not version $version"
# The copyright file: Debian's machine-readable format, quillon's licence as
# LICENSE words it, and RapidJSON's notices as its headers and Debian word them.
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
assert set(files) == {"*", "rapidjson/*", "src/pe/ordinal_names.cpp"}, files.keys()
assert "Ero Carrera" in files["src/pe/ordinal_names.cpp"]["Copyright"]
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

# The .zip: quillon.exe with Windows text files (CRLF), each the same text as
# its source, and the README's version filled in.
python3 - "$zip" "$zip_name" "$version" <<'PY' || fail "$zip is wrong"
import sys, zipfile
path, top, version = sys.argv[1:]
archive = zipfile.ZipFile(path)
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

# The completion offers the colour values after --color, also after
# "--color=" split at the "=" as bash does by default.
for words in "--color a" "--color = a"; do
    offered=$(bash -c 'source completions/quillon.bash; COMP_WORDS=(quillon $1); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quillon; echo "${COMPREPLY[*]}"' _ "$words")
    [[ $offered == "auto always" ]] || fail "completion offered '$offered' after $words"
done
groff -man -Tutf8 -ww docs/quillon.1 >/dev/null 2>"build/man.log"
[[ ! -s build/man.log ]] || { cat build/man.log >&2; exit 1; }
echo "built $deb and $zip"
