#!/usr/bin/python3
"""Runs every recipe of docs/recipes.md as written and compares its output
with the one the document shows.

  check_recipes.py QUILLON RECIPES_MD SAMPLE_DLL SAMPLE32_DLL SIGNED_EXE WORK_DIR

The folder samples/ under WORK_DIR gets the two sample DLLs, the signed
image as signed.exe, and app.exe, linked here by clang and lld-link with a
PDB path and a link time of its own. Each ```sh block is run by bash with
quillon first on the PATH, in WORK_DIR; its standard output must equal the
```text block after it. Exits 77 (skipped) without clang, lld-link or jq.
"""
import os
import re
import shutil
import subprocess
import sys

quillon, recipes, sample, sample32, signed, work = sys.argv[1:7]
for tool in ("clang", "lld-link", "jq"):
    if shutil.which(tool) is None:
        print(f"{tool} is not installed: recipes not run")
        sys.exit(77)

shutil.rmtree(work, ignore_errors=True)
samples = os.path.join(work, "samples")
os.makedirs(samples)
for source, name in ((sample, "sample.dll"), (sample32, "sample32.dll"), (signed, "signed.exe")):
    shutil.copyfile(source, os.path.join(samples, name))
with open(os.path.join(work, "app.c"), "w") as source:
    source.write("int mainCRTStartup(void) { return 0; }\n")
subprocess.run(["clang", "--target=x86_64-pc-windows-msvc", "-c", "app.c", "-o", "app.obj"], cwd=work, check=True)
subprocess.run(["lld-link", "/nologo", "/nodefaultlib", "/subsystem:console", "/debug", "/timestamp:1700000000",
                "/pdbaltpath:C:\\Users\\dev\\app.pdb", "/out:samples/app.exe", "/pdb:app.pdb", "app.obj"],
               cwd=work, check=True)

with open(recipes, encoding="utf-8") as file:
    text = file.read()
pairs = re.findall(r"```sh\n(.*?)```\n\n```text\n(.*?)```", text, re.S)
blocks = text.count("```sh\n")
if not pairs or len(pairs) != blocks:
    print(f"{blocks} recipes, {len(pairs)} of them with the output they give")
    sys.exit(1)
environment = dict(os.environ, PATH=os.path.dirname(os.path.abspath(quillon)) + os.pathsep + os.environ["PATH"])
failures = 0
for command, expected in pairs:
    run = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=work, env=environment,
                         capture_output=True, text=True)
    if run.returncode != 0 or run.stdout != expected:
        failures += 1
        print(f"recipe:\n{command}status {run.returncode}, output:\n{run.stdout}{run.stderr}expected:\n{expected}")
print(f"{len(pairs)} recipes, {failures} failures")
sys.exit(1 if failures else 0)
