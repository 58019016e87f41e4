#!/usr/bin/python3
"""Checks quillon's report of COFF objects and import objects against llvm-readobj.

  check_objects.py QUILLON SCHEMA FILE_OR_DIR...

For every object, big object, import object and archive found (a directory is
walked for *.o, *.obj, *.a and *.lib files), each member of an archive as a
file of its own: the JSON is one valid
line under docs/quillon.schema.json, the text report has the same status, and
the file header, every section (long names included), every relocation with
its type name and symbol, and every symbol with its auxiliary records agree
with `llvm-readobj --file-headers --sections --relocations --symbols`.
With QUILLON_RUNNER=wine the Windows build QUILLON_BIN is run.
"""
import json
import os
import subprocess
import sys

import jsonschema

from check_json import check_symbols_against_readobj, fail, inert_bytes, readobj_blocks, trimmed


def readobj(path):
    result = subprocess.run(["llvm-readobj", "--file-headers", "--sections", "--relocations", "--symbols", path],
                            capture_output=True)
    if result.returncode != 0:
        fail(path, f"llvm-readobj fails: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode("utf-8", "surrogateescape")


def fields_of(lines):
    return dict(line.split(": ", 1) for line in lines if ": " in line)


def number(text):
    """A value as llvm-readobj prints it: decimal, 0x..., or a name then (value)."""
    if text.endswith(")") and "(" in text:
        text = text.rsplit("(", 1)[1].rstrip(")")
    return int(text, 0)


def relocation_lines(listing):
    """llvm-readobj's relocations: per section number, (offset, type name, symbol, index)."""
    by_section, current, inside = {}, None, False
    for line in listing.splitlines():
        stripped = line.strip()
        if stripped == "Relocations [":
            inside = True
        elif inside and stripped.startswith("Section (") and stripped.endswith("{"):
            current = int(stripped[len("Section ("):stripped.index(")")])
            by_section[current] = []
        elif inside and stripped == "}":
            current = None
        elif inside and stripped == "]":
            inside = False
        elif current is not None:
            offset, type_name, rest = stripped.split(" ", 2)
            symbol, index = rest.rsplit(" (", 1)
            by_section[current].append((int(offset, 16), type_name, symbol, int(index.rstrip(")"))))
    return by_section


def check_object(path, report, listing):
    header = report["file_header"]
    theirs = fields_of(readobj_blocks(listing, "ImageFileHeader")[0])
    for ours_key, theirs_key in (("Machine", "Machine"), ("NumberOfSections", "SectionCount"),
                                 ("PointerToSymbolTable", "PointerToSymbolTable"), ("NumberOfSymbols", "SymbolCount")):
        if header[ours_key] != number(theirs[theirs_key]):
            fail(path, f"{ours_key} {header[ours_key]} vs llvm-readobj's {theirs[theirs_key]}")
    if header["TimeDateStamp"] != number(theirs["TimeDateStamp"].rsplit(" ", 1)[1]):
        fail(path, "TimeDateStamp differs from llvm-readobj's")
    sections = readobj_blocks(listing, "Section")
    if len(sections) != len(report["sections"]):
        fail(path, f"{len(report['sections'])} sections, llvm-readobj lists {len(sections)}")
    relocations = relocation_lines(listing)
    for ours, block in zip(report["sections"], sections):
        fields = fields_of(block)
        where = f"section {ours['index']}"
        name = inert_bytes(ours["long_name"] if ours["long_name"] is not None else ours["Name"])
        if name != fields["Name"].rsplit(" (", 1)[0].encode("utf-8", "surrogateescape"):
            fail(path, f"{where}: name {name!r} vs llvm-readobj's {fields['Name']}")
        for ours_key, theirs_key in (("SizeOfRawData", "RawDataSize"), ("PointerToRawData", "PointerToRawData"),
                                     ("PointerToRelocations", "PointerToRelocations"),
                                     ("relocation_count", "RelocationCount"), ("VirtualSize", "VirtualSize")):
            if ours[ours_key] != number(fields[theirs_key]):
                fail(path, f"{where}: {ours_key} {ours[ours_key]} vs llvm-readobj's {fields[theirs_key]}")
        if not any(line.startswith(f"Characteristics [ (0x{ours['Characteristics']:X})") for line in block):
            fail(path, f"{where}: Characteristics differ from llvm-readobj's")
        theirs_relocations = relocations.get(ours["index"], [])
        if len(theirs_relocations) != len(ours["relocations"]):
            fail(path, f"{where}: {len(ours['relocations'])} relocations, llvm-readobj lists {len(theirs_relocations)}")
        for relocation, (offset, type_name, symbol, index) in zip(ours["relocations"], theirs_relocations):
            if (relocation["VirtualAddress"], relocation["SymbolTableIndex"]) != (offset, index):
                fail(path, f"{where}: relocation at {relocation['VirtualAddress']:#x} differs from llvm-readobj's")
            if (relocation["Type_name"] or "Unknown") != type_name:
                fail(path, f"{where}: relocation type {relocation['Type_name']} vs llvm-readobj's {type_name}")
            if inert_bytes(relocation["symbol"] or "") != symbol.encode("utf-8", "surrogateescape"):
                fail(path, f"{where}: relocation symbol {relocation['symbol']!r} vs llvm-readobj's {symbol!r}")
    check_symbols_against_readobj(path, report, listing, big=report["file_kind"] == "big_object")


def readobj_members(path):
    """llvm-readobj's listing of each member of an archive, in order."""
    listing = readobj(path)
    members, current = [], None
    for line in listing.splitlines(keepends=True):
        # "File: ARCHIVE(MEMBER)", or for an import object "File: MEMBER".
        if line.startswith("File: "):
            current = []
            members.append(current)
        elif current is not None:
            current.append(line)
    return ["".join(lines) for lines in members]


def check_report(path, report, listing, counts):
    kind = report.get("file_kind")
    if kind in ("object", "big_object"):
        check_object(path, report, listing())
    elif kind == "import_object":
        check_import_object(path, report, listing())
    elif kind not in ("llvm_bitcode", "anonymous_object"):
        fail(path, f"read as {kind or 'an image'}, not as an object")
    counts[kind] = counts.get(kind, 0) + 1


def check_archive(path, reports, counts):
    archive, members = reports[0], reports[1:]
    listed = [m for m in archive["archive"]["members"] if m["kind"] == "file" and m["problem"] is None]
    if [(m["member_name"], m["member_offset"]) for m in members] != [(m["name"], m["header_offset"]) for m in listed]:
        fail(path, "the member objects differ from the archive's list of members")
    theirs = readobj_members(path)
    if len(theirs) != len(members):
        fail(path, f"{len(members)} members, llvm-readobj lists {len(theirs)}")
    for report, listing in zip(members, theirs):
        check_report(f"{path}({report['member_name']})", report, lambda: listing, counts)
    counts["archive"] = counts.get("archive", 0) + 1


def check_import_object(path, report, listing):
    ours = report["import_object"]
    fields = fields_of(line.strip() for line in listing.splitlines())
    if ours["Type_name"].lower() != fields["Type"]:
        fail(path, f"import type {ours['Type_name']} vs llvm-readobj's {fields['Type']}")
    # llvm-readobj lists the __imp_ symbol, and for code the symbol too.
    symbols = [line.strip()[len("Symbol: "):] for line in listing.splitlines() if line.strip().startswith("Symbol: ")]
    symbol = inert_bytes(ours["symbol"]).decode("utf-8", "surrogateescape")
    if "__imp_" + symbol not in symbols or (ours["Type_name"] == "CODE") != (symbol in symbols):
        fail(path, f"import symbol {ours['symbol']} is not among llvm-readobj's {symbols}")


def main():
    quillon, schema_path = [sys.argv[1]], sys.argv[2]
    # The Windows build under Wine, as the end-to-end tests take it.
    if os.environ.get("QUILLON_RUNNER"):
        quillon = [os.environ["QUILLON_RUNNER"], os.environ["QUILLON_BIN"]]
    with open(schema_path) as f:
        validator = jsonschema.Draft202012Validator(json.load(f))
    files = []
    for path in sys.argv[3:]:
        if os.path.isdir(path):
            files += sorted(os.path.join(path, n) for n in os.listdir(path)
                            if n.endswith((".o", ".obj", ".a", ".lib")) and os.path.isfile(os.path.join(path, n)))
        else:
            files.append(path)
    counts = {}
    for path in files:
        as_json = subprocess.run([*quillon, "--json", path], capture_output=True)
        as_text = subprocess.run([*quillon, path], capture_output=True)
        lines = as_json.stdout.split(b"\n")
        if lines[-1] != b"":
            fail(path, "the JSON does not end with a line end")
        reports = [json.loads(line) for line in lines[:-1]]
        for report in reports:
            errors = list(validator.iter_errors(trimmed(report)))
            if errors:
                fail(path, f"schema: {errors[0].message} at {list(errors[0].path)}")
        if as_json.returncode != 0 or as_text.returncode != 0 or as_json.stderr or as_text.stderr:
            fail(path, f"status {as_json.returncode}/{as_text.returncode}: {as_text.stderr.decode(errors='replace')}")
        if reports[0].get("file_kind") == "archive":
            check_archive(path, reports, counts)
            continue
        if len(reports) != 1:
            fail(path, "the JSON is not exactly one line")
        check_report(path, reports[0], lambda: readobj(path), counts)
    if not files:
        fail(" ".join(sys.argv[3:]), "no objects to check")
    print(", ".join(f"{n} {kind}" for kind, n in sorted(counts.items())) + ": agree with llvm-readobj")


if __name__ == "__main__":
    main()
