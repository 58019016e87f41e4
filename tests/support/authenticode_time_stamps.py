#!/usr/bin/python3
"""A local Authenticode (legacy, not RFC 3161) time-stamp authority for the
tests, which have no network: serves one request on 127.0.0.1 and exits.

  authenticode_time_stamps.py TSA_CERT TSA_KEY PORT_FILE

Writes the port it listens on to PORT_FILE. The request is base64 of a
TimeStampRequest whose OCTET STRING holds the signature's encrypted digest;
the answer is base64 of a PKCS#7 SignedData over those bytes made by
`openssl smime -sign`, whose signer (with its signingTime) the client adds as
a counter-signature.
"""
import base64
import http.server
import pathlib
import re
import subprocess
import sys
import tempfile

cert, key, port_file = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        request = base64.b64decode(self.rfile.read(int(self.headers["Content-Length"])))
        with tempfile.TemporaryDirectory() as work:
            work = pathlib.Path(work)
            (work / "request").write_bytes(request)
            parsed = subprocess.run(["openssl", "asn1parse", "-inform", "DER", "-in", str(work / "request")],
                                    capture_output=True, text=True, check=True).stdout
            start, header, length = map(int, re.search(
                r"^\s*(\d+):d=\d+\s+hl=(\d+)\s+l=\s*(\d+)\s+prim: OCTET STRING", parsed, re.M).groups())
            (work / "digest").write_bytes(request[start + header:start + header + length])
            subprocess.run(["openssl", "smime", "-sign", "-binary", "-nodetach", "-outform", "DER", "-signer", cert,
                            "-inkey", key, "-in", str(work / "digest"), "-out", str(work / "response")], check=True)
            response = base64.b64encode((work / "response").read_bytes())
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(response)))
        self.end_headers()
        self.wfile.write(response)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
# No time limit: the client may start late on a loaded machine, and the
# script that starts this server ends it if the client fails.
temporary = pathlib.Path(port_file + ".part")
temporary.write_text(str(server.server_address[1]))
temporary.rename(port_file)  # whole, or not there yet
server.handle_request()
