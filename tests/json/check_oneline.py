#!/usr/bin/python3
"""Checks each column of `quillon --oneline` against the JSON report of the
same files.

  check_oneline.py QUILLON IMAGE_OR_DIR...

Both runs get every file (folders walked with -r) and --hashes --signatures
--checks. Every line must have the documented columns, one line per file in
the order of the JSON lines, and each column must be what the JSON document
says, worked out here by the rules of docs/design.md.
"""
import datetime
import hashlib
import json
import subprocess
import sys

MACHINES = {0x14C: "x86", 0x8664: "x64", 0x1C0: "ARM", 0x1C2: "Thumb", 0x1C4: "ARMNT", 0xAA64: "ARM64",
            0xA641: "ARM64EC", 0xA64E: "ARM64X", 0x200: "IA64", 0xEBC: "EBC", 0x5032: "RISCV32",
            0x5064: "RISCV64", 0x5128: "RISCV128", 0x6232: "LoongArch32", 0x6264: "LoongArch64"}
SUBSYSTEMS = {1: "native", 2: "windows_gui", 3: "windows_cui", 5: "os2_cui", 7: "posix_cui", 8: "native_windows",
              9: "windows_ce_gui", 10: "efi_application", 11: "efi_boot_service_driver", 12: "efi_runtime_driver",
              13: "efi_rom", 14: "xbox", 16: "windows_boot_application"}
FORMATS = {0x10B: "PE32", 0x20B: "PE32+", 0x107: "ROM"}


def fail(path, what):
    print(f"{path}: {what}", file=sys.stderr)
    sys.exit(1)


def kind(doc):
    subsystem = doc["optional_header"]["Subsystem"]
    if 10 <= subsystem <= 13:
        name = "EFI"
    elif doc["file_header"]["Characteristics"] & 0x2000:
        name = "DLL"
    elif subsystem == 1:
        name = "driver"
    else:
        name = "EXE"
    clr = doc["data_directories"][14]
    return ".NET-" + name if clr["VirtualAddress"] and clr["Size"] else name


def link_time(stamp):
    if stamp in (0, 0xFFFFFFFF):
        return "-"
    return datetime.datetime.fromtimestamp(stamp, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def expected_columns(doc):
    fh, oh = doc["file_header"], doc["optional_header"]
    imports = doc["imports"].get("dlls", [])
    exports = doc["exports"].get("names", [])
    certificate = doc["data_directories"][4]
    results = {r["name"]: r["verdict"] for r in doc["checks"]["results"]}
    digests = {"pass": "match", "fail": "mismatch", "not_applicable": "unsigned"}
    failed = [r["name"] for r in doc["checks"]["results"] if r["verdict"] == "fail"]
    return [
        FORMATS.get(oh["Magic"], f"0x{oh['Magic']:04x}"),
        kind(doc),
        MACHINES.get(fh["Machine"], f"0x{fh['Machine']:04x}"),
        SUBSYSTEMS.get(oh["Subsystem"], str(oh["Subsystem"])),
        link_time(fh["TimeDateStamp"]),
        str(len(doc["sections"])),
        str(len(imports)),
        str(sum(len(dll["functions"]) for dll in imports)),
        str(len(exports)),
        "signed" if certificate["VirtualAddress"] and certificate["Size"] else "unsigned",
        str(doc["overlay"]["size"]),
        str(len(doc["warnings"])),
        doc["hashes"]["sha256"],
        doc["hashes"]["imphash"] or "-",
        digests[results["signature_digests_match"]],
        ",".join(failed) or "-",
    ]


def expected_object_columns(doc):
    """A file that is no image: its kind, then what of the columns it has."""
    kind = doc["file_kind"]
    header = doc.get("file_header") or doc.get("import_object") or doc.get("anonymous_object")
    machine = MACHINES.get(header["Machine"], f"0x{header['Machine']:04x}") if header else "-"
    stamp = link_time(header["TimeDateStamp"]) if header else "-"
    sections = str(len(doc["sections"])) if "sections" in doc else "-"
    imports = "1" if kind == "import_object" else "-"
    return [kind, "-", machine, "-", stamp, sections, imports, imports, "-", "-", "-", "-",
            hashlib.sha256(file_bytes(doc)).hexdigest(), "-", "unsigned", "-"]


ARCHIVES = {}  # path: the archive's members, by header offset


def file_bytes(doc):
    """The bytes of the file, or of the archive's member, the document reports."""
    with open(doc["path"], "rb") as f:
        data = f.read()
    if "member_offset" not in doc:
        return data
    member = ARCHIVES[doc["path"]][doc["member_offset"]]
    return data[member["data_offset"]:member["data_offset"] + member["size_in_file"]]


def main():
    quillon, inputs = sys.argv[1], sys.argv[2:]
    options = ["--hashes", "--signatures", "--checks", "-r", "-j", "2"]
    json_run = subprocess.run([quillon, "--json", *options, *inputs], capture_output=True)
    line_run = subprocess.run([quillon, "--oneline", *options, *inputs], capture_output=True)
    if json_run.returncode != line_run.returncode or json_run.stderr != line_run.stderr:
        fail("run", f"status {line_run.returncode} or messages differ from the JSON run's")
    # An archive has no line of its own: each member has one, named
    # ARCHIVE(MEMBER).
    documents = []
    for doc in (json.loads(line) for line in json_run.stdout.splitlines()):
        if doc.get("file_kind") == "archive":
            ARCHIVES[doc["path"]] = {m["header_offset"]: m for m in doc["archive"]["members"]}
        else:
            documents.append(doc)
    lines = line_run.stdout.decode("utf-8").split("\n")
    if lines.pop() != "":
        fail("run", "the output does not end with a line end")
    if len(lines) != len(documents):
        fail("run", f"{len(lines)} lines for {len(documents)} files")
    images = 0
    for doc, line in zip(documents, lines):
        columns = line.split("\t")
        path = doc["path"] + (f"({doc['member_name']})" if "member_name" in doc else "")
        if columns[0] != path:
            fail(path, f"line names {columns[0]!r}")
        if "error" in doc:
            if columns[1:] != ["error", doc["error"]["kind"]]:
                fail(path, f"failure line {columns[1:]} for error {doc['error']['kind']}")
            continue
        images += 1
        if "file_kind" in doc:
            expected = expected_object_columns(doc)
            if columns[1:] != expected:
                fail(path, f"columns {columns[1:]} where the JSON gives {expected}")
            continue
        expected = expected_columns(doc)
        if columns[1:] != expected:
            fail(path, f"columns {columns[1:]} where the JSON gives {expected}")
    if images == 0:
        fail("run", "no image among the inputs")
    print(f"{images} files and {len(documents) - images} failures agree")


main()
