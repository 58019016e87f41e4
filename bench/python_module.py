#!/usr/bin/env python3
"""The Python module against pefile and against the command line read back
with json.loads, over many images: files per second and peak memory.

  bench/python_module.py [--every N] [--runs R] [--quillon BINARY] FOLDER...

Each way runs in a process of its own (its peak resident memory is that
process's, or the command line's where that is larger), R times, the
fastest kept; pefile parses one file in N (it is slow), every directory parsed
(pefile.PE(path), fast_load off). Run with the Python that has quillon
installed (scripts/test-python.sh leaves one in build/python-venv)."""
import argparse
import os
import pathlib
import subprocess
import sys
import time

WAYS = {
    "pefile": """
import pefile
for path in paths:
    try:
        pefile.PE(path).close()
    except Exception:
        pass
""",
    "quillon.parse": """
import quillon
for path in paths:
    quillon.parse(path)
""",
    "quillon.scan": """
import quillon
for report in quillon.scan(paths):
    pass
""",
    "command line + json.loads": """
import json, subprocess
run = subprocess.run([binary, "--json", "--", *paths], stdout=subprocess.PIPE, check=False)
for line in run.stdout.splitlines():
    json.loads(line)
""",
}


def measure(way, paths, binary):
    """Seconds, and the peak resident MiB of the process (on Linux, the
    larger of its own and its waited-for children's: the command line's)."""
    program = f"import sys\npaths = sys.stdin.read().split('\\0')\nbinary = {binary!r}\n" + WAYS[way]
    start = time.perf_counter()
    child = subprocess.Popen([sys.executable, "-c", program], stdin=subprocess.PIPE)
    child.stdin.write("\0".join(paths).encode("utf-8", "surrogateescape"))
    child.stdin.close()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    elapsed = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f"{way} failed with status {child.returncode}")
    return elapsed, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--every", type=int, default=4, help="pefile parses one file in EVERY")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--quillon", default=str(pathlib.Path(__file__).resolve().parents[1] / "build/release/quillon"))
    parser.add_argument("folders", nargs="+")
    options = parser.parse_args()
    paths = sorted(str(p) for folder in options.folders for p in pathlib.Path(folder).rglob("*") if p.is_file())
    print(f"{len(paths)} files; pefile on one in {options.every}; best of {options.runs} runs")
    print(f"{'way':28} {'files':>6} {'seconds':>8} {'files/s':>9} {'peak MiB':>9}")
    for way in WAYS:
        chosen = paths[:: options.every] if way == "pefile" else paths
        runs = [measure(way, chosen, options.quillon) for _ in range(1 if way == "pefile" else options.runs)]
        seconds = min(r[0] for r in runs)
        peak = max(r[1] for r in runs)
        print(f"{way:28} {len(chosen):6} {seconds:8.2f} {len(chosen) / seconds:9.0f} {peak:9.1f}")


if __name__ == "__main__":
    main()
