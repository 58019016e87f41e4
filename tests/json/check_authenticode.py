#!/usr/bin/python3
"""Signs images with a throw-away key and checks quillon's Authenticode
digests and checksum against osslsigncode's.

  check_authenticode.py QUILLON IMAGE...

For each image and each of SHA-256 and SHA-1: a self-signed certificate made
now by `openssl req -x509`, the image signed with it by `osslsigncode sign`;
then quillon's authenticode digest of that algorithm must be the digest that
`osslsigncode verify` calculates, its computed and stored checksums the one
osslsigncode wrote, the bytes after the certificate table's 8-byte header
the signature `osslsigncode extract-signature` gives, and the digest must not
change when the signature is replaced (a second signing with another key).
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def fail(what):
    print(what, file=sys.stderr)
    sys.exit(1)


def run(*args):
    result = subprocess.run(args, capture_output=True)
    return result.returncode, result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")


def make_key(work, name):
    key, cert = os.path.join(work, f"{name}.key"), os.path.join(work, f"{name}.pem")
    status, out = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                      "-days", "1", "-subj", f"/CN=quillon test {name}")
    if status != 0:
        fail(out)
    return key, cert


def hashes_of(quillon, path):
    result = subprocess.run([quillon, "--json", "--hashes", path], capture_output=True)
    report = json.loads(result.stdout)
    if result.returncode != 0 or "hashes" not in report:
        fail(f"{path}: {report.get('error')}")
    return report


def main():
    quillon, *images = sys.argv[1:]
    checked = 0
    with tempfile.TemporaryDirectory() as work:
        keys = [make_key(work, "first"), make_key(work, "second")]
        for image in images:
            for algorithm in ("sha256", "sha1"):
                digests = []
                for index, (key, cert) in enumerate(keys):
                    signed = os.path.join(work, f"{index}-{algorithm}-{os.path.basename(image)}")
                    status, out = run("osslsigncode", "sign", "-h", algorithm, "-certs", cert, "-key", key,
                                      "-in", image, "-out", signed)
                    if status != 0:
                        fail(out)
                    status, out = run("osslsigncode", "verify", "-in", signed)
                    calculated = re.search(r"Calculated message digest\s*:\s*([0-9A-F]+)", out)
                    checksum = re.search(r"PE checksum\s*:\s*([0-9A-F]+)", out)
                    if not calculated or not checksum:
                        fail(f"{signed}: osslsigncode verify says\n{out}")
                    report = hashes_of(quillon, signed)
                    hashes = report["hashes"]
                    ours = hashes[f"authenticode_{algorithm}"]
                    if ours != calculated.group(1).lower():
                        fail(f"{signed}: Authenticode {algorithm} {ours} vs osslsigncode {calculated.group(1)}")
                    if hashes["checksum"] != int(checksum.group(1), 16) or hashes["checksum_stored"] != hashes["checksum"]:
                        fail(f"{signed}: checksum {hashes['checksum']:#x} (stored {hashes['checksum_stored']:#x}) "
                             f"vs osslsigncode {checksum.group(1)}")
                    der = signed + ".der"
                    status, out = run("osslsigncode", "extract-signature", "-in", signed, "-out", der)
                    if status != 0:
                        fail(out)
                    with open(der, "rb") as f:
                        signature = f.read()
                    with open(signed, "rb") as f:
                        data = f.read()
                    table = report["data_directories"][4]
                    if data[table["VirtualAddress"] + 8:table["VirtualAddress"] + 8 + len(signature)] != signature:
                        fail(f"{signed}: the certificate table does not hold the signature osslsigncode extracts")
                    digests.append(ours)
                    checked += 1
                if digests[0] != digests[1]:
                    fail(f"{image}: the {algorithm} digest changed with the signature")
    print(f"{checked} signed images agree with osslsigncode")


if __name__ == "__main__":
    main()
