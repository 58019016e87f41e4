#!/usr/bin/python3
"""Checks every demangled name of `quillon --json --all --demangle` against
the peers' demanglers.

  check_demangle.py QUILLON SCHEMA EXPECTED_MINIMUM FILE...

Every symbol name of the exports, imports, delay-load imports and COFF
symbol table, and of an object's relocations and an archive's index (each
member of an archive too), is demangled by llvm-cxxfilt (Itanium names, `llvm-cxxfilt -_`
for the i686 form with one more underscore) or llvm-undname (Microsoft
names); `name_demangled` must be that text, or null where the peer leaves
the name as it is. Where llvm-cxxfilt and c++filt disagree on an Itanium
name, the tool, which uses the C++ library's demangler as c++filt does,
must agree with c++filt; those names are listed. Each file must have at
least EXPECTED_MINIMUM demangled names, so the check cannot pass on none,
and its JSON must follow SCHEMA.
With QUILLON_RUNNER=wine the Windows build QUILLON_BIN is run, whose Microsoft names
come from the system's UnDecorateSymbolName. Its text differs from
llvm-undname's in form only: `__ptr64` after every 64-bit pointer and
member function, no blank after a comma, `)const`, `> >`; and a string
literal's name (`??_C@...`) is "`string'" where llvm-undname gives the
string's start. There a Microsoft name must agree once both texts lose their
blanks and the `__ptr64`s; each that differs in form is listed and counted.
"""
import json
import os
import subprocess
import sys

import jsonschema


def symbol_names(doc):
    """(where, name, name_demangled) for every symbol name the report holds."""
    exports = doc.get("exports") or {}
    for entry in exports.get("names", []):
        yield "export", entry["name"], entry["name_demangled"]
    for block in ("imports", "delay_imports"):
        for dll in (doc.get(block) or {}).get("dlls", []):
            for function in dll.get("functions", []):
                if "name" in function:
                    yield block, function["name"], function["name_demangled"]
    for symbol in (doc.get("coff_symbol_table") or {}).get("symbols", []):
        yield "symbol", symbol["name"], symbol["name_demangled"]
    # An object's relocations, and an archive's symbol index.
    for section in doc.get("sections", []):
        for relocation in section.get("relocations", []):
            yield "relocation", relocation["symbol"], relocation["symbol_demangled"]
    for index in (doc.get("archive") or {}).get("symbol_indexes", []):
        for symbol in index["symbols"]:
            yield "archive index", symbol["name"], symbol["name_demangled"]


def filter_lines(command, names):
    if not names:
        return []
    result = subprocess.run(command, input="".join(n + "\n" for n in names), capture_output=True, text=True,
                            check=True)
    lines = result.stdout.split("\n")[: len(names)]
    assert len(lines) == len(names), command
    return lines


def undname(names):
    """llvm-undname's text for each name, None where it fails."""
    if not names:
        return []
    result = subprocess.run(["llvm-undname", *names], capture_output=True, text=True)
    # Each name: its line, the result (or nothing and an error on stderr), an empty line.
    blocks = result.stdout.split("\n\n")
    out = []
    for name, block in zip(names, blocks):
        lines = block.strip("\n").split("\n")
        assert lines[0] == name, (name, lines)
        out.append(lines[1] if len(lines) > 1 else None)
    return out


def expected_names(names):
    """name -> (expected demangled text or None, note or None)."""
    itanium = [n for n in names if n.startswith("_Z")]
    i686 = [n for n in names if n.startswith("__Z")]
    microsoft = [n for n in names if n.startswith("?")]
    expected = {n: (None, None) for n in names}
    for group, llvm_command, gnu_command in ((itanium, ["llvm-cxxfilt"], ["c++filt"]),
                                              (i686, ["llvm-cxxfilt", "-_"], ["c++filt", "-_"])):
        for name, llvm, gnu in zip(group, filter_lines(llvm_command, group), filter_lines(gnu_command, group)):
            text = llvm if llvm == gnu else gnu
            note = None if llvm == gnu else f"llvm-cxxfilt: {llvm!r}, c++filt: {gnu!r}"
            # A name left as it is does not demangle.
            expected[name] = (None if text == name or text == name[1:] else text, note)
    for name, text in zip(microsoft, undname(microsoft)):
        expected[name] = (text, None)
    return expected


def in_substance(text):
    """The text without its blanks, which the demanglers place differently."""
    return "".join(text.split())


def main():
    quillon, schema_path, minimum, paths = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    # The Windows build under Wine, as the end-to-end tests take it.
    runner = os.environ.get("QUILLON_RUNNER")
    if runner:
        quillon = os.environ["QUILLON_BIN"]
    failures = 0
    platform_differences = 0
    for path in paths:
        command = ([runner] if runner else []) + [quillon, "--json", "--all", "--demangle", path]
        # An archive gives its object, then one for each member.
        docs = [json.loads(line) for line in
                subprocess.run(command, capture_output=True, text=True, check=True).stdout.splitlines()]
        found = []
        for doc in docs:
            jsonschema.validate(doc, schema)
            found += symbol_names(doc)
        expected = expected_names(sorted({name for _, name, _ in found if name is not None}))
        demangled = 0
        for where, name, shown in found:
            if name is None:
                if shown is not None:
                    print(f"{path}: {where} without a name has {shown!r}")
                    failures += 1
                continue
            want, note = expected[name]
            demangled += shown is not None
            if shown == want:
                if note:
                    print(f"{path}: {name}: the peers disagree ({note}); the tool agrees with c++filt")
                continue
            # A string literal's name the platform gives as "`string'",
            # where llvm-undname gives the start of the string.
            literal = name.startswith("??_C@") and shown == "`string'"
            if runner and name.startswith("?") and shown is not None and want is not None \
                    and (literal or in_substance(shown.replace("__ptr64", "")) == in_substance(want)):
                print(f"{path}: {name}: UnDecorateSymbolName {shown!r}, llvm-undname {want!r}")
                platform_differences += 1
                continue
            print(f"{path}: {where} {name}: {shown!r}, expected {want!r}")
            failures += 1
        if demangled < minimum:
            print(f"{path}: {demangled} names demangled, expected at least {minimum}")
            failures += 1
        print(f"{path}: {len(found)} names, {demangled} demangled")
    if platform_differences:
        print(f"{platform_differences} Microsoft names differ from llvm-undname in form only under {runner}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
