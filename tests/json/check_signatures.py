#!/usr/bin/python3
"""--json --signatures against the schema and against the text report, and
every distinguished name against its attributes.

  check_signatures.py QUILLON SCHEMA UNSIGNED_IMAGE [IMAGE...]

UNSIGNED_IMAGE is signed here by osslsigncode with self-signed certificates
that `openssl req` makes now, with names whose values hold what RFC 4514
escapes, control bytes and UTF-8, multi-valued RDNs; the IMAGEs (files or
folders) are taken as they are. For each image, the JSON must be valid under
the schema; each name string must be the text report's line; and each must be
what the name's attributes give when written again here, the escapes and the
inert form done over in Python, so that the JSON's two views of a name agree
and the text follows RFC 4514's rules. For the names made here, the attributes
must be the ones given to openssl. ($QUILLON_BIN, under $QUILLON_RUNNER,
replaces QUILLON when set, as in the end-to-end tests.)
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

CN, O, C, OU = "2.5.4.3", "2.5.4.10", "2.5.4.6", "2.5.4.11"
SHORT = {"2.5.4.3": "CN", "2.5.4.4": "SN", "2.5.4.5": "serialNumber", "2.5.4.6": "C", "2.5.4.7": "L",
         "2.5.4.8": "ST", "2.5.4.9": "street", "2.5.4.10": "O", "2.5.4.11": "OU", "2.5.4.12": "title",
         "2.5.4.42": "GN", "1.2.840.113549.1.9.1": "emailAddress", "0.9.2342.19200300.100.1.25": "DC"}

# openssl req -subj, and the attributes it makes: (OID, value, RDN).
NAMES = [
    ("/CN=X, O=Microsoft Corporation, C=US", [(CN, "X, O=Microsoft Corporation, C=US", 0)]),
    ("/CN=X/O=Microsoft Corporation/C=US", [(CN, "X", 0), (O, "Microsoft Corporation", 1), (C, "US", 2)]),
    ("/CN=a+O=b/C=US", [(CN, "a", 0), (O, "b", 0), (C, "US", 1)]),
    ("/CN=a \\+ O=b/C=US", [(CN, "a + O=b", 0), (C, "US", 1)]),
    ('/CN=#1 "q" <a>;b\\\\c /O= x', [(CN, '#1 "q" <a>;b\\c ', 0), (O, " x", 1)]),
    ("/CN=Esc\x1b[31mRed/OU=\xc3\x9cber \xe2\x80\xae/C=GB",
     [(CN, "Esc\x1b[31mRed", 0), (OU, "\xc3\x9cber \xe2\x80\xae", 1), (C, "GB", 2)]),
]


def fail(where, what):
    print(f"{where}: {what}", file=sys.stderr)
    sys.exit(1)


def inert(data):
    """The inert form of bytes, written again from its definition: well-formed
    UTF-8 stays, but for control and bidirectional format characters and the
    backslash, which are escaped byte by byte as every byte that is no UTF-8."""
    out, at = [], 0
    while at < len(data):
        for length in (1, 2, 3, 4):
            try:
                char = data[at:at + length].decode("utf-8")
                break
            except UnicodeDecodeError:
                char = None
        if char is None or len(char) != 1:
            out.append(f"\\x{data[at]:02x}")
            at += 1
            continue
        point = ord(char)
        if (point < 0x20 or 0x7F <= point <= 0x9F or point in (0x61C, 0x200E, 0x200F, 0x2028, 0x2029)
                or 0x202A <= point <= 0x202E or 0x2066 <= point <= 0x2069 or char == "\\"):
            out.extend(f"\\x{byte:02x}" for byte in char.encode("utf-8"))
        else:
            out.append(char)
        at += len(char.encode("utf-8"))
    return "".join(out)


def raw(inert_text):
    """The bytes an inert form stands for."""
    return re.sub(rb"\\x([0-9a-f]{2})", lambda m: bytes([int(m.group(1), 16)]), inert_text.encode("utf-8"))


def escaped(value):
    """A value's text: RFC 4514's escapes, the inert form between them."""
    out, plain = [], 0
    for at, byte in enumerate(value):
        char = chr(byte)
        if char in ',+"\\<>;=' or (at == 0 and char in "# ") or (at == len(value) - 1 and char == " "):
            out.append(inert(value[plain:at]) + "\\" + char)
            plain = at + 1
    out.append(inert(value[plain:]))
    return "".join(out)


def name_text(attributes):
    text = ""
    for index, attribute in enumerate(attributes):
        if index:
            text += " + " if attribute["rdn"] == attributes[index - 1]["rdn"] else ", "
        text += attribute["type"] + "=" + escaped(raw(attribute["value"]))
    return text


def names_of(signature):
    """(label, name, attributes) of each name a signature shows, nested ones after, in the text's order."""
    for signer in signature["signers"]:
        yield "signer issuer   : ", signer["issuer"], signer["issuer_attributes"]
        if signer["subject"] is None:
            yield "subject       : ", "(its certificate is not in the signature)", None
        else:
            yield "subject       : ", signer["subject"], signer["subject_attributes"]
    for certificate in signature["certificates"]:
        if certificate["error"] is not None:
            yield "certificate     : ", "(not an X.509 certificate)", None
            continue
        yield "certificate     : ", certificate["subject"], certificate["subject_attributes"]
        yield "issuer        : ", certificate["issuer"], certificate["issuer_attributes"]
    for nested in signature["nested"]:
        yield from names_of(nested)


def check(quillon, validator, image, expected=None):
    as_json = subprocess.run([*quillon, "--json", "--signatures", image], capture_output=True)
    as_text = subprocess.run([*quillon, "--signatures", image], capture_output=True)
    report = json.loads(as_json.stdout)
    errors = list(validator.iter_errors(report))
    if errors:
        fail(image, f"schema: {errors[0].message} at {list(errors[0].path)}")
    text = as_text.stdout.decode("utf-8").replace("\r\n", "\n")
    lines = [re.sub(r"^ +", "", line) for line in text.split("\n")]
    shown = [line for line in lines if line.startswith(("signer issuer   : ", "subject       : ", "certificate     : ", "issuer        : "))]
    ours = []
    for entry in report["signatures"]:
        if entry["signature"] is not None:
            ours += list(names_of(entry["signature"]))
    if [label + name for label, name, _ in ours] != shown:
        fail(image, f"JSON names {[n for _, n, _ in ours]} where the text shows {shown}")
    for label, name, attributes in ours:
        if attributes is None:
            if not name.startswith(("(a name of ", "(not an X.509", "(its certificate is not")):
                fail(image, f"{name}: no attributes, but not a name too large")
            continue
        for attribute in attributes:
            if attribute["type"] != SHORT.get(attribute["oid"], attribute["oid"]):
                fail(image, f"{attribute}: the type is not the OID's short name")
        if name_text(attributes) != name:
            fail(image, f"{name!r}: its attributes give {name_text(attributes)!r}")
    if expected is not None:
        got = [(a["oid"], raw(a["value"]), a["rdn"]) for a in ours[1][2]]
        want = [(oid, value.encode("latin-1"), rdn) for oid, value, rdn in expected]
        if got != want:
            fail(image, f"attributes {got} where openssl was given {want}")
    return len(ours)


def main():
    quillon = os.environ.get("QUILLON_RUNNER", "").split() + [os.environ.get("QUILLON_BIN") or sys.argv[1]]
    with open(sys.argv[2]) as f:
        validator = jsonschema.Draft202012Validator(json.load(f))
    unsigned, images = sys.argv[3], sys.argv[4:]
    checked = 0
    with tempfile.TemporaryDirectory() as work:
        key = os.path.join(work, "key.pem")
        subprocess.run(["openssl", "genrsa", "-out", key, "2048"], capture_output=True, check=True)
        for index, (subject, attributes) in enumerate(NAMES):
            cert, signed = os.path.join(work, f"{index}.pem"), os.path.join(work, f"{index}.exe")
            subprocess.run(["openssl", "req", "-utf8", "-x509", "-multivalue-rdn", "-key", key, "-out", cert,
                            "-days", "1", "-subj", subject.encode("latin-1")], capture_output=True, check=True)
            subprocess.run(["osslsigncode", "sign", "-h", "sha256", "-certs", cert, "-key", key, "-in", unsigned,
                            "-out", signed], capture_output=True, check=True)
            checked += check(quillon, validator, signed, attributes)
        for path in images:
            # Images only: an object or an archive has no signatures.
            files = sorted(os.path.join(path, n) for n in os.listdir(path)
                           if n.lower().endswith((".dll", ".exe", ".efi"))) if os.path.isdir(path) else [path]
            for image in files:
                checked += check(quillon, validator, image)
    print(f"{checked} names: valid JSON, the text's, and what their attributes give")


if __name__ == "__main__":
    main()
