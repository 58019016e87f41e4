#!/usr/bin/python3
"""Checks quillon's --checks verdicts against what pefile's fields say and,
for signed images, against osslsigncode's verification.

  check_checks.py QUILLON SCHEMA [--every N] [--cafile ROOT] IMAGE_OR_DIR...

All images go to one run of `quillon --json --checks`; each line must be
valid under the schema, and for every image that pefile reads each verdict
must be the one computed here from pefile's fields by the rules of
docs/design.md. For an image with a certificate table,
`osslsigncode verify` (with -CAfile ROOT when given) must report a
mismatch exactly where quillon fails signature_digests_match, and the
digest algorithms it prints must include a SHA-2 one exactly where quillon
passes signature_strong_digests.
"""
import json
import os
import subprocess
import sys

import jsonschema
import pefile

DYNAMIC_BASE, HIGH_ENTROPY_VA, FORCE_INTEGRITY = 0x40, 0x20, 0x80
NX_COMPAT, NO_SEH, GUARD_CF = 0x100, 0x400, 0x4000
MEM_SHARED, MEM_EXECUTE, MEM_WRITE = 0x10000000, 0x20000000, 0x80000000


def fail(image, what):
    print(f"{image}: {what}", file=sys.stderr)
    sys.exit(1)


def verdict(condition):
    return "pass" if condition else "fail"


def load_config_field(pe, name):
    """The field as pefile reads it, where the record's own Size holds it."""
    config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    if config is None or not hasattr(config.struct, name):
        return None
    offset = config.struct.get_field_relative_offset(name)
    width = 4 if name == "GuardFlags" or pe.OPTIONAL_HEADER.Magic != 0x20B else 8
    if offset + width > config.struct.Size:
        return None
    return getattr(config.struct, name)


def expected_verdicts(pe, data):
    oh, fh = pe.OPTIONAL_HEADER, pe.FILE_HEADER
    dll_chars = oh.DllCharacteristics
    plus = oh.Magic == 0x20B
    out = {}
    relocations = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    out["aslr"] = verdict(dll_chars & DYNAMIC_BASE and not fh.Characteristics & 1 and len(relocations) > 0)
    out["high_entropy_va"] = verdict(dll_chars & HIGH_ENTROPY_VA) if plus else "not_applicable"
    if plus and fh.Characteristics & 0x2000:
        out["image_base_above_4gib"] = verdict(oh.ImageBase > 0xFFFFFFFF)
    else:
        out["image_base_above_4gib"] = "not_applicable"
    out["nx"] = verdict(dll_chars & NX_COMPAT)
    flags, table, count = (load_config_field(pe, n) for n in ("GuardFlags", "GuardCFFunctionTable",
                                                              "GuardCFFunctionCount"))
    out["cfg"] = verdict(dll_chars & GUARD_CF and flags is not None and table is not None and count is not None
                         and flags & 0x100 and table and count)
    if fh.Machine in (0x14C, 0x8664):
        cet = False
        for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
            if entry.struct.Type == 20 and entry.struct.SizeOfData >= 4:
                at = entry.struct.PointerToRawData
                if at + 4 <= len(data):
                    cet = bool(int.from_bytes(data[at:at + 4], "little") & 1)
                    break
        out["cet_shadow_stack"] = verdict(cet)
    else:
        out["cet_shadow_stack"] = "not_applicable"
    if fh.Machine == 0x14C:
        seh = load_config_field(pe, "SEHandlerTable")
        out["safeseh"] = verdict(dll_chars & NO_SEH or seh)
    else:
        out["safeseh"] = "not_applicable"
    cookie = load_config_field(pe, "SecurityCookie")
    cookie_ok = False
    if cookie:
        width = 8 if plus else 4
        rva = cookie - oh.ImageBase
        section = pe.get_section_by_rva(rva) if 0 <= rva <= 0xFFFFFFFF else None
        if section is not None and rva - section.VirtualAddress + width <= section.SizeOfRawData:
            at = section.PointerToRawData + rva - section.VirtualAddress
            value = int.from_bytes(data[at:at + width], "little")
            cookie_ok = value == (0x00002B992DDFA232 if plus else 0xBB40E64E)
    out["stack_cookie"] = verdict(cookie_ok)
    out["force_integrity"] = verdict(dll_chars & FORCE_INTEGRITY)
    flags_of = [s.Characteristics for s in pe.sections]
    out["no_writable_executable_section"] = verdict(not any(c & MEM_WRITE and c & MEM_EXECUTE for c in flags_of))
    out["no_writable_shared_section"] = verdict(not any(c & MEM_WRITE and c & MEM_SHARED for c in flags_of))
    import_rva = oh.DATA_DIRECTORY[1].VirtualAddress
    section = pe.get_section_by_rva(import_rva) if import_rva else None
    out["no_executable_import_section"] = (verdict(not section.Characteristics & MEM_EXECUTE) if section
                                           else "not_applicable")
    return out


def osslsigncode_verdicts(path, cafile):
    command = ["osslsigncode", "verify", "-in", path]
    if cafile:
        command[2:2] = ["-CAfile", cafile]
    text = subprocess.run(command, capture_output=True, text=True).stdout
    algorithms = {line.split(":", 1)[1].strip() for line in text.splitlines()
                  if line.startswith("Message digest algorithm")}
    return {
        "signature_digests_match": verdict("MISMATCH" not in text and algorithms),
        "signature_strong_digests": verdict(algorithms & {"SHA256", "SHA384", "SHA512"}),
    }


def main():
    args = sys.argv[1:]
    quillon, schema_path = args[0], args[1]
    every, cafile, inputs = 1, None, []
    rest = iter(args[2:])
    for arg in rest:
        if arg == "--every":
            every = int(next(rest))
        elif arg == "--cafile":
            cafile = next(rest)
        else:
            inputs.append(arg)
    images = []
    for item in inputs:
        if os.path.isdir(item):
            found = sorted(os.path.join(d, f) for d, _, fs in os.walk(item) for f in fs)
            images.extend(p for i, p in enumerate(found) if i % every == 0)
        else:
            images.append(item)
    with open(schema_path) as f:
        schema = json.load(f)
    run = subprocess.run([quillon, "--json", "--checks", "-q", "-j", "1", "--"] + images,
                         capture_output=True, text=True)
    compared = 0
    for line in run.stdout.splitlines():
        report = json.loads(line)
        jsonschema.validate(report, schema)
        path = report["path"]
        if "error" in report:
            continue
        ours = {r["name"]: r["verdict"] for r in report["checks"]["results"]}
        try:
            with open(path, "rb") as f:
                data = f.read()
            pe = pefile.PE(data=data, fast_load=False)
        except pefile.PEFormatError:
            continue
        expected = expected_verdicts(pe, data)
        if pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress and pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size:
            expected.update(osslsigncode_verdicts(path, cafile))
        else:
            expected["signature_digests_match"] = expected["signature_strong_digests"] = "not_applicable"
        for name, value in expected.items():
            if ours.get(name) != value:
                evidence = next(r["evidence"] for r in report["checks"]["results"] if r["name"] == name)
                fail(path, f"{name}: quillon says {ours.get(name)} ({evidence}), the peers {value}")
        compared += 1
    if compared == 0:
        fail("(all)", "no image compared")
    print(f"{compared} images: every verdict agrees with pefile and osslsigncode")


main()
