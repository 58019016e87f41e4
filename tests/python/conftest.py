# What the module's tests compare it with: the command line built beside it
# (QUILLON_BINARY), and the images to report (QUILLON_IMAGE_DIRS, folders
# separated by ':'; each one named must exist and hold files).
import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def binary():
    path = pathlib.Path(os.environ.get("QUILLON_BINARY", ROOT / "build" / "release" / "quillon"))
    if not path.is_file():
        pytest.fail(f"no command line at {path}: build it, or name it in QUILLON_BINARY")
    return path


def cli_reports(paths, *options):
    """json.loads of each line of `quillon --json OPTIONS PATHS...`, one run:
    an archive's own object, not those of its members after it."""
    result = subprocess.run([str(binary()), "--json", *options, "--", *map(str, paths)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    assert result.returncode in (0, 1), result.returncode
    reports = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    reports = [report for report in reports if "member_name" not in report]
    assert len(reports) == len(paths)
    return reports


def images_in(folder):
    folder = pathlib.Path(folder)
    return sorted(p for p in folder.rglob("*") if p.is_file())


def same(left, right):
    """Equal member for member, in the same order, with the same types
    (True is not 1, 1.0 is not 1)."""
    return left == right and json.dumps(left) == json.dumps(right)


def seeds():
    return images_in(ROOT / "tests" / "fuzz" / "seeds") + images_in(ROOT / "tests" / "fuzz" / "regressions")


def named_image_dirs():
    listed = os.environ.get("QUILLON_IMAGE_DIRS", "")
    return [pathlib.Path(p) for p in listed.split(":") if p]
