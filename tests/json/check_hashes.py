#!/usr/bin/python3
"""Checks quillon's --hashes block against pefile and against Python's own
digests, on a set of images.

  check_hashes.py QUILLON SCHEMA [--every N] IMAGE_OR_DIR...

All images go to one run of `quillon --json --hashes`; each line must be
valid under the schema, and for every image that pefile reads:
  - MD5, SHA-1 and SHA-256 of the file equal hashlib's;
  - the imphash equals pefile's get_imphash() (null where pefile gives "");
  - the Rich header hash equals pefile's (the MD5 of the clear data of
    parse_rich_header(), what get_rich_header_hash() gives after a full
    load; null where pefile finds none);
  - the computed checksum equals generate_checksum(), the stored one
    OPTIONAL_HEADER.CheckSum;
  - each section's MD5 and entropy equal get_hash_md5() and get_entropy()
    (two decimals) where the section's PointerToRawData is a multiple of 512
    (pefile rounds it down to one), and hashlib's of the bytes otherwise;
  - the overlay's entropy equals the entropy of the bytes after the sections;
  - the Authenticode digests equal those of the file with the CheckSum
    field, the certificate table's directory entry and the table cut out
    (SHA-1 only where there is a certificate table).
The text report (`quillon --hashes`) shows the same digests.
"""
import collections
import hashlib
import json
import math
import os
import struct
import subprocess
import sys

import jsonschema
import pefile


def fail(image, what):
    print(f"{image}: {what}", file=sys.stderr)
    sys.exit(1)


def entropy(data):
    if not data:
        return 0.0
    total = len(data)
    return -sum(count / total * math.log2(count / total) for count in collections.Counter(data).values())


def same_two_decimals(ours, exact):
    """Ours is the exact value with two decimals; at a rounding edge either
    neighbour is accepted (the sums may run in another order)."""
    return abs(ours - exact) <= 0.005 + 1e-9


def authenticode(data, pe32_plus):
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    optional = lfanew + 24
    checksum = optional + 64
    entry = optional + (144 if pe32_plus else 128)
    start, size = struct.unpack_from("<II", data, entry)
    kept = data[:checksum] + data[checksum + 4:entry]
    if size != 0 and start >= entry + 8 and start < len(data):
        kept += data[entry + 8:start] + data[start + size:]
    else:
        kept += data[entry + 8:]
    return hashlib.sha256(kept).hexdigest(), hashlib.sha1(kept).hexdigest()


def check(image, report, text):
    hashes = report.get("hashes")
    if hashes is None:
        fail(image, f"no hashes member: {report.get('error')}")
    with open(image, "rb") as f:
        data = f.read()
    for name in ("md5", "sha1", "sha256"):
        if hashes[name] != hashlib.new(name, data).hexdigest():
            fail(image, f"{name} of the file differs from hashlib's")
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    theirs = pe.get_imphash() or None
    if hashes["imphash"] != theirs:
        fail(image, f"imphash {hashes['imphash']} vs pefile {theirs}")
    # pefile reads the Rich header only in a full load; its clear data alone.
    rich = pe.parse_rich_header()
    theirs = hashlib.md5(rich["clear_data"]).hexdigest() if rich else None
    if hashes["rich_header_md5"] != theirs:
        fail(image, f"Rich header hash {hashes['rich_header_md5']} vs pefile {theirs}")
    if hashes["checksum"] != pe.generate_checksum():
        fail(image, f"checksum {hashes['checksum']:#x} vs pefile {pe.generate_checksum():#x}")
    if hashes["checksum_stored"] != pe.OPTIONAL_HEADER.CheckSum:
        fail(image, "stored checksum differs from pefile's")
    if len(hashes["sections"]) != len(pe.sections):
        fail(image, "section count differs from pefile's")
    read = 0
    # pefile sorts its sections by address; ours are in table order.
    for ours, section in zip(hashes["sections"], sorted(pe.sections, key=lambda s: s.get_file_offset())):
        start = section.PointerToRawData
        raw = data[start:start + section.SizeOfRawData]
        if ours["offset"] != start or ours["size"] != len(raw):
            fail(image, f"section {ours['Name']}: range {ours['offset']:#x}+{ours['size']:#x}")
        read += len(raw)
        if ours["md5"] is None or ours["entropy"] is None:
            # Sections whose raw data overlap are read up to twice the file.
            if read <= 2 * len(data) or ours["md5"] != ours["entropy"]:
                fail(image, f"section {ours['Name']} was not read")
            continue
        if start % 512 == 0:
            md5, exact = section.get_hash_md5(), section.get_entropy()
        else:
            md5, exact = hashlib.md5(raw).hexdigest(), entropy(raw)
        if ours["md5"] != md5:
            fail(image, f"section {ours['Name']}: MD5 {ours['md5']} vs {md5}")
        if not same_two_decimals(ours["entropy"], exact):
            fail(image, f"section {ours['Name']}: entropy {ours['entropy']} vs {exact}")
    overlay = hashes["overlay"]
    if overlay["size"] != max(0, len(data) - overlay["offset"]):
        fail(image, "the overlay's size is not the rest of the file")
    if overlay["size"] and not same_two_decimals(overlay["entropy"], entropy(data[overlay["offset"]:])):
        fail(image, "the overlay's entropy differs")
    signed = authenticode(data, pe.OPTIONAL_HEADER.Magic == 0x20B)
    table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    if not (table.VirtualAddress and table.Size):
        signed = (signed[0], None)
    if (hashes["authenticode_sha256"], hashes["authenticode_sha1"]) != signed:
        fail(image, f"Authenticode digests {hashes['authenticode_sha256']} vs {signed[0]}")
    for line in (f"  SHA-256             : {hashes['sha256']}", f"  Authenticode SHA-1  : {hashes['authenticode_sha1'] or '(no certificate table)'}",
                 f"  imphash             : {hashes['imphash'] or '(no imports)'}"):
        if line not in text:
            fail(image, f"the text report lacks '{line}'")


def main():
    quillon, schema_path, *rest = sys.argv[1:]
    every = 1
    if rest[:1] == ["--every"]:
        every = int(rest[1])
        rest = rest[2:]
    images = []
    for arg in rest:
        if os.path.isdir(arg):
            names = sorted(n for n in os.listdir(arg) if n.lower().endswith((".dll", ".exe", ".efi", ".img")))
            images += [os.path.join(arg, n) for n in names][::every]
        else:
            images.append(arg)
    with open(schema_path) as f:
        schema = json.load(f)
    run = subprocess.run([quillon, "--json", "--hashes", "--", *images], capture_output=True)
    lines = run.stdout.decode().splitlines()
    if len(lines) != len(images):
        fail(quillon, f"{len(lines)} lines for {len(images)} images")
    checked = 0
    for image, line in zip(images, lines):
        report = json.loads(line)
        jsonschema.validate(report, schema)
        if "error" in report:
            continue
        text = subprocess.run([quillon, "--hashes", "--", image], capture_output=True).stdout.decode()
        check(image, report, text)
        checked += 1
    if checked == 0:
        fail(quillon, "no image was checked")
    print(f"{checked} of {len(images)} images agree with pefile and hashlib")


if __name__ == "__main__":
    main()
