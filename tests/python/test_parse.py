# quillon.parse against the command line's JSON, and the forms a source takes.
import json
import mmap
import pathlib
import subprocess

import pytest

import quillon
from conftest import ROOT, binary, cli_reports, images_in, named_image_dirs, same, seeds

ROOT_SEEDS = ROOT / "tests" / "fuzz" / "seeds"

OPTION_SETS = [
    pytest.param({}, [], id="default"),
    pytest.param({"hashes": True, "signatures": True}, ["--hashes", "--signatures"], id="hashes-signatures"),
    pytest.param({"blocks": "summary"}, ["--summary"], id="summary"),
    pytest.param({"blocks": ["imports", "exports"]}, ["--only", "imports,exports"], id="only-imports-exports"),
    pytest.param({"blocks": ("tls_directory",), "hashes": True}, ["--only", "tls_directory", "--hashes"], id="only-hashes"),
    pytest.param({"blocks": {"checks", "sections"}}, ["--only", "sections,checks"], id="only-checks"),
    pytest.param({"demangle": True}, ["--demangle"], id="demangle"),
]


def assert_parse_equals_cli(paths, keywords, options):
    assert paths
    expected = cli_reports(paths, *options)
    for path, want in zip(paths, expected):
        got = quillon.parse(str(path), **keywords)
        assert same(got, want), path


@pytest.mark.parametrize("keywords, options", OPTION_SETS)
def test_seeds_and_regressions_equal_the_json(keywords, options):
    assert_parse_equals_cli(seeds(), keywords, options)


@pytest.mark.parametrize("folder", named_image_dirs(), ids=str)
@pytest.mark.parametrize("keywords, options", OPTION_SETS)
def test_named_images_equal_the_json(folder, keywords, options):
    paths = images_in(folder)
    assert paths, f"no images in {folder}"
    assert_parse_equals_cli(paths, keywords, options)


def test_a_missing_file_gives_the_error_member():
    missing = "/nonexistent/quillon-test.dll"
    got = quillon.parse(missing)
    assert got["error"]["kind"] == "cannot_open"
    assert same(got, cli_reports([missing])[0])


def as_bytes_report(report):
    """What the report of the same bytes given in memory holds."""
    return dict(report, path="<bytes>")


@pytest.mark.parametrize("form", [bytes, bytearray, memoryview, "mmap", "pathlib"])
def test_every_form_of_a_source_gives_the_same_report(form, tmp_path):
    for path in seeds():
        by_path = quillon.parse(str(path))
        data = path.read_bytes()
        if form == "mmap":
            with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
                got = quillon.parse(mapped)
            assert same(got, as_bytes_report(by_path)), path
        elif form == "pathlib":
            assert same(quillon.parse(pathlib.Path(path)), by_path), path
        else:
            assert same(quillon.parse(form(data)), as_bytes_report(by_path)), path


def test_bytes_cut_short_give_the_error_member_the_json_gives(tmp_path):
    sample = seeds()[0]
    data = sample.read_bytes()
    cuts = [0, 1, 2, 63, 64, 0x80, 0x100, 0x180, 0x200, 0x400, len(data) // 2, len(data) - 1]
    paths = []
    for cut in cuts:
        path = tmp_path / f"cut-{cut}.dll"
        path.write_bytes(data[:cut])
        paths.append(path)
    expected = cli_reports(paths)
    errors = 0
    for cut, path, want in zip(cuts, paths, expected):
        got = quillon.parse(data[:cut])
        assert same(got, as_bytes_report(want)), cut
        errors += "error" in got
    # The headers end before 0x400: every cut up to it stops the report.
    assert errors >= cuts.index(0x400) + 1


def hostile_images(folder):
    """Images whose reports the budgets stop, from the benchmarks' generator."""
    maker = pathlib.Path(binary()).parent / "tests" / "make_adversarial"
    if not maker.is_file():
        pytest.fail(f"no {maker}: build the target make_adversarial")
    shapes = [
        ("export-names", "20000", "4000"),  # 80 MB of names from a 125 kB file: stopped
        ("clr-streams", "60000", "60000"),  # stream headers past the end: stopped
        ("codeview", "2000", "60000"),
        ("version", "6000", "2000"),
        ("relocations", "100000"),
        ("rich", "10000"),
        ("repro", "10000"),
    ]
    paths = []
    for shape in shapes:
        path = folder / f"{shape[0]}.img"
        subprocess.run([str(maker), str(path), "--hostile", *shape], check=True)
        paths.append(path)
    return paths


def test_hostile_images_stop_where_the_json_stops(tmp_path):
    paths = hostile_images(tmp_path)
    expected = cli_reports(paths)
    kinds = set()
    for path, want in zip(paths, expected):
        by_path = quillon.parse(str(path))
        assert same(by_path, want), path
        assert same(quillon.parse(path.read_bytes()), as_bytes_report(want)), path
        if "error" in want:
            kinds.add(want["error"]["kind"])
    assert {"report_too_large", "offset"} <= kinds


def test_version_and_schema():
    version = subprocess.run([str(binary()), "--version"], stdout=subprocess.PIPE, check=True).stdout.decode()
    assert quillon.__version__ in version.split()
    assert quillon.schema_version == json.loads(
        subprocess.run([str(binary()), "--json", str(seeds()[0])], stdout=subprocess.PIPE).stdout)["schema_version"]


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: quillon.parse(12), TypeError),
        (lambda: quillon.parse(None), TypeError),
        (lambda: quillon.parse("a\0b"), ValueError),
        (lambda: quillon.parse(memoryview(b"abcdef")[::2]), ValueError),
        (lambda: quillon.parse(b"", blocks="imports"), ValueError),
        (lambda: quillon.parse(b"", blocks=["summary"]), ValueError),
        (lambda: quillon.parse(b"", blocks=["imports,exports"]), ValueError),
        (lambda: quillon.parse(b"", blocks=[]), ValueError),
        (lambda: quillon.parse(b"", blocks=[b"imports"]), TypeError),
        (lambda: quillon.parse(b"", blocks=iter(["imports"])), TypeError),
        (lambda: quillon.parse(b"", hashes=1), TypeError),
        (lambda: quillon.parse(b"", signatures="yes"), TypeError),
        (lambda: quillon.parse(b"", all=True), TypeError),
        (lambda: quillon.parse(), TypeError),
        (lambda: quillon.scan(5), TypeError),
        (lambda: quillon.scan([], jobs=0), ValueError),
        (lambda: quillon.scan([], jobs=65), ValueError),
        (lambda: quillon.scan([], jobs=2.0), TypeError),
        (lambda: quillon.scan([], jobs=True), TypeError),
    ],
)
def test_bad_arguments_raise(call, error):
    with pytest.raises(error):
        call()


def test_nothing_in_a_file_raises():
    # Every byte value at every offset of the headers is a different file;
    # a few of them, each reported whole or stopped, never raised.
    data = bytearray(seeds()[0].read_bytes()[:0x400])
    for offset in range(0, len(data), 7):
        for value in (0x00, 0x7F, 0xFF):
            changed = bytearray(data)
            changed[offset] = value
            report = quillon.parse(changed)
            assert report["path"] == "<bytes>"
            assert report["size"] == len(changed)


def test_demangle_adds_the_demangled_names_only_when_asked():
    # A DLL of clang's msvc target among the seeds: Microsoft names.
    path = next(p for p in seeds() if p.name == "cppnames-msvc-x64.dll")
    plain = quillon.parse(str(path))
    report = quillon.parse(str(path), demangle=True)
    names = {entry["name"]: entry["name_demangled"] for entry in report["exports"]["names"]}
    assert names["?count@File@storage@@2HA"] == "public: static int storage::File::count"
    assert names["plain_c_function"] is None
    assert all("name_demangled" not in entry for entry in plain["exports"]["names"])
    scanned = list(quillon.scan([str(path)], demangle=True))
    assert same(scanned[0], report)


# Code points the inert form never lets through as themselves: controls, C1,
# bidirectional and line-separating format characters.
NOT_INERT = (set(range(0x20)) | set(range(0x7F, 0xA0)) | {0x061C, 0x200E, 0x200F, 0x2028, 0x2029}
             | set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A)))


def strings_in(value):
    if isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from strings_in(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings_in(item)
    elif isinstance(value, str):
        yield value


def test_a_buffer_rewritten_during_parse_gives_only_inert_names():
    """Another thread rewrites the names of an image held in a bytearray
    while it is parsed (the lock is released meanwhile): every string of
    every result is still inert, and parse never raises. What the names say
    is whatever the bytes were when each was copied."""
    import random
    import re
    import threading

    original = (ROOT_SEEDS / "realdll-x64.dll").read_bytes()
    image = bytearray(original)
    runs = [(m.start(), m.end()) for m in re.finditer(rb"[A-Za-z_.]{4,}", original)]
    assert runs
    hostile = [b"\x1b[31m", b"\xe2\x80\xae", b"\xc2\x9b", b"\x80", b"\xc3", b"\\x", b"\n", b"\x00", b"\xff\xfe"]
    stop = threading.Event()

    def rewrite():
        rng = random.Random(1)
        while not stop.is_set():
            start, end = rng.choice(runs)
            piece = rng.choice(hostile)[: end - start]
            at = rng.randrange(start, end - len(piece) + 1)
            image[at:at + len(piece)] = piece
            if rng.random() < 0.3:
                image[start:end] = original[start:end]

    writer = threading.Thread(target=rewrite)
    writer.start()
    try:
        for _ in range(2000):
            report = quillon.parse(image, demangle=True)
            for text in strings_in(report):
                assert not any(ord(c) in NOT_INERT for c in text), repr(text)
    finally:
        stop.set()
        writer.join()
