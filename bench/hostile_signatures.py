#!/usr/bin/python3
"""Writes images whose certificate table holds a hostile signature, for
bench/signatures.sh: each a copy of IMAGE with one PKCS_SIGNED_DATA entry
appended, its SignedData written here from scratch (DER is only written,
never read; nothing in it is signed for real):

  elements-N.exe    N empty SEQUENCEs among the certificates
  attributes-N.exe  a signer with N tiny unauthenticated attributes
  name-N.exe        a certificate whose subject has N one-letter common names
  signers-N.exe     N signers (each with its own copy of the certificate's name)

  hostile_signatures.py IMAGE OUT_DIR
"""
import os
import struct
import sys


def tlv(tag, content):
    size = len(content)
    if size < 0x80:
        header = bytes([size])
    else:
        digits = size.to_bytes((size.bit_length() + 7) // 8, "big")
        header = bytes([0x80 | len(digits)]) + digits
    return bytes([tag]) + header + content


def seq(*items):
    return tlv(0x30, b"".join(items))


def set_of(*items):
    return tlv(0x31, b"".join(items))


OID_CN = bytes.fromhex("0603550403")
OID_SHA256 = bytes.fromhex("0609608648016503040201")
OID_SIGNED_DATA = bytes.fromhex("06092a864886f70d010702")
OID_SPC_INDIRECT = bytes.fromhex("060a2b060104018237020104")
OID_SPC_PE_IMAGE = bytes.fromhex("060a2b06010401823702010f")
OID_RSA_SHA256 = bytes.fromhex("06092a864886f70d01010b")
INTEGER_1 = tlv(0x02, b"\x01")
NULL = b"\x05\x00"


def name(*common_names):
    return seq(*(set_of(seq(OID_CN, tlv(0x0C, cn.encode()))) for cn in common_names))


def certificate(subject):
    issuer = name("quillon bench")
    validity = seq(tlv(0x17, b"260101000000Z"), tlv(0x17, b"270101000000Z"))
    key = seq(seq(bytes.fromhex("06092a864886f70d010101"), NULL), tlv(0x03, b"\x00" + seq(INTEGER_1, INTEGER_1)))
    tbs = seq(tlv(0xA0, tlv(0x02, b"\x02")), INTEGER_1, seq(OID_RSA_SHA256, NULL), issuer, validity, subject, key)
    return seq(tbs, seq(OID_RSA_SHA256, NULL), tlv(0x03, b"\x00" + bytes(256)))


def signer(unauthenticated=b""):
    issuer_and_serial = seq(name("quillon bench"), INTEGER_1)
    fields = [INTEGER_1, issuer_and_serial, seq(OID_SHA256, NULL), seq(bytes.fromhex("06092a864886f70d010101"), NULL),
              tlv(0x04, bytes(256))]
    if unauthenticated:
        fields.append(tlv(0xA1, unauthenticated))
    return seq(*fields)


def signed_data(certificates, signers):
    digest_info = seq(seq(OID_SHA256, NULL), tlv(0x04, bytes(32)))
    indirect = seq(seq(OID_SPC_PE_IMAGE, seq(tlv(0x03, b"\x00"))), digest_info)
    content = seq(OID_SPC_INDIRECT, tlv(0xA0, indirect))
    body = seq(INTEGER_1, set_of(seq(OID_SHA256, NULL)), content, tlv(0xA0, b"".join(certificates)),
               set_of(*signers))
    return seq(OID_SIGNED_DATA, tlv(0xA0, body))


def write_image(source, path, message):
    image = bytearray(open(source, "rb").read())
    image += bytes(-len(image) % 8)
    entry = struct.pack("<IHH", 8 + len(message), 0x0200, 2) + message
    entry += bytes(-len(entry) % 8)
    e_lfanew = struct.unpack_from("<I", image, 0x3C)[0]
    optional = e_lfanew + 24
    directories = optional + (112 if struct.unpack_from("<H", image, optional)[0] == 0x20B else 96)
    struct.pack_into("<II", image, directories + 4 * 8, len(image), len(entry))
    with open(path, "wb") as f:
        f.write(image + entry)


def main():
    source, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    real = certificate(name("quillon bench"))
    cases = {
        "elements-5000000.exe": signed_data([real] + [b"\x30\x00"] * 5_000_000, [signer()]),
        "attributes-1000000.exe": signed_data([real], [signer(seq(bytes.fromhex("06032a0304"), set_of()) * 1_000_000)]),
        # 12 bytes a common name: the first within the 64 KiB a name may
        # take to be decoded, the second within libcrypto's own 1 MiB.
        "name-5400.exe": signed_data([certificate(name(*["a"] * 5400))], [signer()]),
        "name-80000.exe": signed_data([certificate(name(*["a"] * 80000))], [signer()]),
        "signers-20000.exe": signed_data([real], [signer()] * 20_000),
    }
    for file, message in cases.items():
        write_image(source, os.path.join(out, file), message)


if __name__ == "__main__":
    main()
