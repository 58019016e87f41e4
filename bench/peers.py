#!/usr/bin/env python3
"""Times quillon against the PE readers installed here, on the same inputs.

For each input: the median wall time (hyperfine, output to /dev/null) of
quillon, GNU objdump -p -h, llvm-readobj, readpe and Python's pefile; the
floor of a trivial C program's start-up plus `cat` of the file; peak memory
(max RSS) of quillon and of the fastest peer; and the ratios the goals are
stated in. Inputs are found or made at run time:

  real images     build/release/tests/real/* (mingw-w64 builds), and
                  build/windows-x64/quillon.exe when it has been built
  large DLL       903 imports and 1,314 exports (generated)
  1 GiB, 4 GiB    100 imports, 100 exports, the rest overlay (generated)

Usage: bench/peers.py [--runs N] [--quick]   (--quick skips the 4 GiB image)
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "release")
WORK = os.path.join(ROOT, "build", "bench")
QUILLON = os.path.join(BUILD, "quillon")
GENERATE = os.path.join(BUILD, "tests", "make_adversarial")


def python_with_pefile():
    for python in ("/usr/bin/python3", "python3"):
        if subprocess.run([python, "-c", "import pefile"], capture_output=True).returncode == 0:
            return python
    return None


def peers():
    found = {}
    if shutil.which("objdump"):
        found["objdump"] = ["objdump", "-p", "-h"]
    if shutil.which("llvm-readobj"):
        found["llvm-readobj"] = ["llvm-readobj", "--file-headers", "--sections", "--coff-imports", "--coff-exports"]
    if shutil.which("readpe"):
        found["readpe"] = ["readpe", "-H", "-S", "-i", "-e"]
    python = python_with_pefile()
    if python:
        found["pefile"] = [python, "-c", "import pefile, sys; print(pefile.PE(sys.argv[1]).dump_info())"]
    return found


def median_seconds(command, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        result = subprocess.run(
            ["hyperfine", "-N", "--warmup", "2", "--runs", str(runs), "-i", "--style", "none",
             "--export-json", out.name, command],
            capture_output=True, text=True)
        if result.returncode != 0:
            return None
        return json.load(open(out.name))["results"][0]["median"]


def max_rss_kib(argv):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def quote(argv):
    return " ".join("'" + a.replace("'", "'\\''") + "'" if any(c in a for c in " ;()'\"") else a for a in argv)


def make_inputs(quick):
    os.makedirs(WORK, exist_ok=True)
    inputs = []
    real = os.path.join(BUILD, "tests", "real")
    if os.path.isdir(real):
        inputs += [os.path.join(real, name) for name in sorted(os.listdir(real))]
    own = os.path.join(ROOT, "build", "windows-x64", "quillon.exe")
    if os.path.exists(own):
        inputs.append(own)
    large = os.path.join(WORK, "large-903i-1314e.dll")
    if not os.path.exists(large):
        subprocess.run([GENERATE, large, "--sections", "6", "--imports", "903", "--exports", "1314"], check=True)
    inputs.append(large)
    for gib in (1,) if quick else (1, 4):
        path = os.path.join(WORK, f"overlay-{gib}GiB.dll")
        if not os.path.exists(path) or os.path.getsize(path) != gib << 30:
            subprocess.run([GENERATE, path, "--sections", "4", "--imports", "100", "--exports", "100"], check=True)
            with open(path, "r+b") as f:  # the overlay: real zero-filled blocks, not a hole
                f.seek(0, os.SEEK_END)
                block = bytes(1 << 20)
                while f.tell() < gib << 30:
                    f.write(block[: (gib << 30) - f.tell()])
        inputs.append(path)
    return inputs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    if not shutil.which("hyperfine"):
        sys.exit("needs hyperfine (apt-get install hyperfine)")
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    floor = os.path.join(WORK, "true")
    os.makedirs(WORK, exist_ok=True)
    subprocess.run(["cc", "-O2", "-o", floor, os.path.join(ROOT, "bench", "true.c")], check=True)

    tools = peers()
    print("peers:", ", ".join(tools) or "none")
    print("| input | size | quillon ms | fastest peer | peer ms | quillon/peer | true+cat ms | quillon/(true+cat) | quillon RSS KiB | peer RSS KiB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for path in make_inputs(args.quick):
        size = os.path.getsize(path)
        runs = args.runs if size < 1 << 28 else max(3, args.runs // 3)
        ours = median_seconds(quote([QUILLON, path]), runs)
        timed = {}
        for name, argv in tools.items():
            seconds = median_seconds(quote(argv + [path]), runs)
            if seconds is not None:
                timed[name] = seconds
        best = min(timed, key=timed.get) if timed else None
        floor_s = median_seconds(quote([floor]), runs) + median_seconds(f"cat {quote([path])}", runs)
        ours_rss = max_rss_kib([QUILLON, path])
        peer_rss = max_rss_kib(tools[best] + [path]) if best else 0
        label = os.path.relpath(path, ROOT)
        size_text = f"{size / (1 << 30):.0f} GiB" if size >= 1 << 30 else f"{size / 1024:.0f} KiB"
        print(f"| {label} | {size_text} | {ours * 1e3:.2f} | {best} | {timed.get(best, 0) * 1e3:.2f} | "
              f"{ours / timed[best] if best else 0:.2f} | {floor_s * 1e3:.2f} | {ours / floor_s:.2f} | "
              f"{ours_rss} | {peer_rss} |", flush=True)
        others = ", ".join(f"{n} {s * 1e3:.1f}" for n, s in sorted(timed.items(), key=lambda kv: kv[1]))
        print(f"|  | all peers (ms): {others} | | | | | | | | |", flush=True)


if __name__ == "__main__":
    main()
