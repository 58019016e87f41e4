#!/usr/bin/env python3
"""pefile over many images in one process: each path of a NUL-separated list
on standard input parsed in full, one JSON object a line (pefile's own
dump_dict), as close to quillon --json as pefile comes."""
import json
import sys

import pefile

def plain(value):
    """dump_dict's values with bytes keys and values as text, for json."""
    if isinstance(value, dict):
        return {plain_key(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, bytes):
        return value.decode("latin-1")
    return value


def plain_key(key):
    return key.decode("latin-1") if isinstance(key, bytes) else key


for raw in sys.stdin.buffer.read().split(b"\0"):
    if not raw:
        continue
    path = raw.decode("utf-8", "surrogateescape")
    try:
        pe = pefile.PE(path)
        line = {"path": path, "pe": plain(pe.dump_dict())}
        pe.close()
    except Exception as error:  # a file that is no image: its error, like quillon
        line = {"path": path, "error": str(error)}
    sys.stdout.write(json.dumps(line, default=str) + "\n")
