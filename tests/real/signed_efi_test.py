#!/usr/bin/python3
"""--signatures on Debian's signed EFI binaries: shim (signed twice by
Microsoft's UEFI CAs, two certificate table entries) and GRUB (signed by
Debian's Secure Boot CA). The packages are downloaded and unpacked into the
build tree, never installed (installing them would touch the boot loader).

Each signature must match the image's digest, and agree with openssl on each
certificate's subject and issuer, on the digest SpcIndirectDataContent
holds and on the time of each RFC 3161 time stamp (shim's are CMS tokens
whose certificates libcrypto's PKCS7 does not read); GRUB's digests also with osslsigncode's. `--json --signatures` must be
valid under the schema and say the same. Exits 77 (skipped) when the packages
cannot be downloaded.

usage: signed_efi_test.py QUILLON SCHEMA WORKDIR
($QUILLON_BIN, under $QUILLON_RUNNER, replaces QUILLON when set, as in the
end-to-end tests: the Windows build under Wine.)
"""
import json
import os
import pathlib
import re
import struct
import subprocess
import sys

PACKAGES = ["shim-signed", "grub-efi-amd64-signed"]
IMAGES = {
    "usr/lib/shim/shimx64.efi.signed": "Microsoft Corporation",
    "usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed": "Debian Secure Boot CA",
}


def unpack(work):
    root = work / "root"
    if all((root / image).exists() for image in IMAGES):
        return root
    work.mkdir(parents=True, exist_ok=True)
    download = subprocess.run(["apt-get", "download", *PACKAGES], cwd=work, capture_output=True, text=True)
    if download.returncode != 0:
        print("cannot download the packages:", download.stderr.strip())
        sys.exit(77)
    for deb in work.glob("*.deb"):
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    return root


def certificate_entries(path):
    """The bCertificate bytes of each WIN_CERTIFICATE entry, as the PE format lays them out."""
    data = path.read_bytes()
    e_lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    optional = e_lfanew + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    offset, size = struct.unpack_from("<II", data, directories + 4 * 8)
    entries, at = [], offset
    while at + 8 <= offset + size:
        length = struct.unpack_from("<I", data, at)[0]
        entries.append(data[at + 8 : at + length])
        at += (length + 7) // 8 * 8
    return entries


def openssl_names(der, scratch):
    """(subject, issuer) of each certificate, as openssl prints them, in quillon's form."""
    scratch.write_bytes(der)
    out = subprocess.run(["openssl", "pkcs7", "-inform", "DER", "-in", str(scratch), "-print_certs", "-noout"],
                         capture_output=True, text=True, check=True).stdout
    subjects = [line[len("subject="):].replace(" = ", "=") for line in out.splitlines() if line.startswith("subject=")]
    issuers = [line[len("issuer="):].replace(" = ", "=") for line in out.splitlines() if line.startswith("issuer=")]
    return list(zip(subjects, issuers))


def openssl_signed_digest(der, scratch):
    """The digest in SpcIndirectDataContent: the first hex dump after its OID."""
    scratch.write_bytes(der)
    out = subprocess.run(["openssl", "asn1parse", "-inform", "DER", "-in", str(scratch)],
                         capture_output=True, text=True, check=True).stdout
    after = out[out.index("1.3.6.1.4.1.311.2.1.4"):]
    return re.search(r"\[HEX DUMP\]:([0-9A-F]+)", after).group(1).lower()


def openssl_time_stamps(der, scratch):
    """genTime of each RFC 3161 token in the signature, as quillon prints it: the
    content ([0], an OCTET STRING) after each id-smime-ct-TSTInfo content type,
    parsed again by asn1parse."""
    scratch.write_bytes(der)
    out = subprocess.run(["openssl", "asn1parse", "-inform", "DER", "-in", str(scratch)],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    times = []
    for index, line in enumerate(out):
        if ":id-smime-ct-TSTInfo" not in line or index + 2 >= len(out):
            continue
        if "cont [ 0 ]" not in out[index + 1] or "OCTET STRING" not in out[index + 2]:
            continue  # the TSA signer's contentType attribute
        octets = out[index + 2]
        inner = subprocess.run(["openssl", "asn1parse", "-inform", "DER", "-in", str(scratch), "-strparse",
                                octets.split(":")[0].strip()], capture_output=True, text=True, check=True).stdout
        t = re.search(r"GENERALIZEDTIME\s*:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)", inner).groups()
        times.append(f"{t[0]}-{t[1]}-{t[2]} {t[3]}:{t[4]}:{t[5]} UTC")
    return times


def json_failures(quillon, schema, path, image, signatures):
    import jsonschema

    run = subprocess.run([*quillon, "--json", "--signatures", str(path)], capture_output=True, text=True)
    report = json.loads(run.stdout)
    try:
        jsonschema.validate(report, schema)
    except jsonschema.ValidationError as error:
        return [f"{image}: JSON not valid under the schema: {error.message}"]
    failures = []
    if len(report["signatures"]) != len(signatures):
        failures.append(f"{image}: {len(report['signatures'])} JSON entries for {len(signatures)} signatures")
    for index, (entry, text) in enumerate(zip(report["signatures"], signatures)):
        signature = entry["signature"]
        if signature is None or not signature["digest_matches"]:
            failures.append(f"{image} [{index}]: JSON says the digest does not match")
        elif f"signed digest   : {signature['signed_digest']}\n" not in text:
            failures.append(f"{image} [{index}]: JSON's signed digest is not the text's")
        elif [c["subject"] for c in signature["certificates"]] != re.findall(r"      certificate     : (.*)", text):
            failures.append(f"{image} [{index}]: JSON's certificates are not the text's")
    return failures


def main():
    quillon = os.environ.get("QUILLON_RUNNER", "").split() + [os.environ.get("QUILLON_BIN") or sys.argv[1]]
    schema = json.loads(pathlib.Path(sys.argv[2]).read_text())
    work = pathlib.Path(sys.argv[3])
    root = unpack(work)
    failures = []
    for image, issuer_part in IMAGES.items():
        path = root / image
        run = subprocess.run([*quillon, "--summary", "--signatures", str(path)], capture_output=True, text=True)
        run.stdout = run.stdout.replace("\r\n", "\n")
        if run.returncode != 0 or run.stderr:
            failures.append(f"{image}: status {run.returncode}, {run.stderr}")
            continue
        block = run.stdout[run.stdout.index("Signatures ("):]
        signatures = re.split(r"\n    Signature \d+\n", block)[1:]
        entries = certificate_entries(path)
        if len(signatures) != len(entries):
            failures.append(f"{image}: {len(signatures)} signatures for {len(entries)} entries")
        for index, (text, der) in enumerate(zip(signatures, entries)):
            where = f"{image} [{index}]"
            if "(digest matches)" not in text:
                failures.append(f"{where}: the digest does not match")
            if not re.search(r"signer issuer   : .*" + re.escape(issuer_part), text):
                failures.append(f"{where}: no signer issued by {issuer_part}")
            shown = list(zip(re.findall(r"      certificate     : (.*)", text),
                             re.findall(r"        issuer        : (.*)", text)))
            subjects = re.findall(r"        subject       : (.*)", text)
            if not subjects or any(subject not in [name for name, _ in shown] for subject in subjects):
                failures.append(f"{where}: signer subjects {subjects} are not among the certificates {shown}")
            expected = openssl_names(der, work / "entry.der")
            if not shown or shown != expected:
                failures.append(f"{where}: certificates {shown} where openssl says {expected}")
            stamps = re.findall(r"        time stamp    : (.*)", text)
            expected_stamps = openssl_time_stamps(der, work / "entry.der")
            if stamps != expected_stamps:
                failures.append(f"{where}: time stamps {stamps} where openssl finds {expected_stamps}")
            signed = re.search(r"signed digest   : (\w+)", text).group(1)
            if signed != openssl_signed_digest(der, work / "entry.der"):
                failures.append(f"{where}: signed digest {signed} is not the one openssl finds")
        failures += json_failures(quillon, schema, path, image, signatures)
        if "grub" in image:
            verify = subprocess.run(["osslsigncode", "verify", str(path)], capture_output=True, text=True).stdout
            current = re.search(r"Current message digest\s*: (\w+)", verify).group(1).lower()
            calculated = re.search(r"Calculated message digest\s*: (\w+)", verify).group(1).lower()
            if f"signed digest   : {current}\n" not in block or f"computed digest : {calculated} " not in block:
                failures.append(f"{image}: osslsigncode says signed {current}, calculated {calculated}")
    for failure in failures:
        print(failure)
    print(f"{len(IMAGES)} images, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
