#!/usr/bin/env python3
"""pefile over many images in one process: each path of a NUL-separated list
on standard input parsed in full, one JSON object a line (pefile's own
dump_dict), as close to quillon --json as pefile comes."""
import json
import sys

import pefile

for raw in sys.stdin.buffer.read().split(b"\0"):
    if not raw:
        continue
    path = raw.decode("utf-8", "surrogateescape")
    try:
        pe = pefile.PE(path)
        line = {"path": path, "pe": pe.dump_dict()}
        pe.close()
    except Exception as error:  # a file that is no image: its error, like quillon
        line = {"path": path, "error": str(error)}
    sys.stdout.write(json.dumps(line, default=str) + "\n")
