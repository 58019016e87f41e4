# quillon.scan: the same reports as parse, in the order given, whatever the
# number of threads; the bytes it holds cannot be taken from under it.
import mmap
import pathlib

import pytest

import quillon
from conftest import images_in, named_image_dirs, same, seeds


def mixed_sources():
    """Paths, bytes and files that cannot be read, interleaved."""
    sources = []
    for index, path in enumerate(seeds()):
        sources.append(str(path) if index % 2 == 0 else path.read_bytes())
        if index % 3 == 0:
            sources.append(f"/nonexistent/{index}.dll")
        if index % 4 == 0:
            sources.append(bytearray(path.read_bytes()[: 0x100 + index]))
    return sources


@pytest.mark.parametrize("jobs", [1, 2, 3, 8, None])
def test_scan_gives_parse_in_order(jobs):
    sources = mixed_sources()
    expected = [quillon.parse(source) for source in sources]
    got = list(quillon.scan(sources, jobs=jobs))
    assert len(got) == len(expected)
    for index, (one, want) in enumerate(zip(got, expected)):
        assert same(one, want), index


@pytest.mark.parametrize("jobs", [1, 4])
def test_scan_takes_a_generator_lazily_and_with_options(jobs):
    paths = seeds()
    taken = []

    def sources():
        for path in paths:
            taken.append(path)
            yield path

    scan = quillon.scan(sources(), jobs=jobs, hashes=True, signatures=True)
    first = next(scan)
    # No more taken than the files under way: four per thread.
    assert len(taken) <= min(len(paths), 4 * jobs + 1)
    reports = [first, *scan]
    assert reports == [quillon.parse(p, hashes=True, signatures=True) for p in paths]
    # Images: the blocks say nothing of an object or an archive.
    whole = [report for report in reports if "error" not in report and "file_kind" not in report]
    assert whole and all("hashes" in report and "signatures" in report for report in whole)


@pytest.mark.parametrize("folder", named_image_dirs(), ids=str)
def test_scan_of_named_images_equals_parse(folder):
    paths = images_in(folder)
    assert paths
    for path, report in zip(paths, quillon.scan(paths, jobs=2)):
        assert same(report, quillon.parse(path)), path


def test_a_refused_source_raises_in_its_turn():
    good = seeds()[0]
    scan = quillon.scan([good, 12, good], jobs=2)
    assert next(scan)["path"] == str(good)
    with pytest.raises(TypeError):
        next(scan)
    assert next(scan)["path"] == str(good)
    with pytest.raises(StopIteration):
        next(scan)


def release_attempts():
    """Ways to take a buffer's bytes away: each must be refused while the scan holds it."""

    def resize(buffer):
        buffer.extend(b"\0" * 4096)

    def release(view):
        view.release()

    def close(mapped):
        mapped.close()

    return [
        pytest.param(lambda data, tmp: bytearray(data), resize, id="bytearray-resized"),
        pytest.param(lambda data, tmp: memoryview(bytearray(data)), release, id="memoryview-released"),
        pytest.param(lambda data, tmp: mapped_copy(data, tmp), close, id="mmap-closed"),
    ]


def mapped_copy(data, tmp):
    path = tmp / "mapped.img"
    path.write_bytes(data)
    with open(path, "rb") as file:
        return mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)


@pytest.mark.parametrize("make, take_away", release_attempts())
def test_a_buffer_released_while_scanning_is_refused(make, take_away, tmp_path):
    data = seeds()[0].read_bytes()
    first = bytearray(data)
    held = make(data, tmp_path)
    scan = quillon.scan([first, held], jobs=1)
    next(scan)  # both taken by now: the second is exported until reported
    with pytest.raises(BufferError):
        take_away(held)
    second = next(scan)
    assert same(second, quillon.parse(data))
    # Once handed back, the bytes are the owner's again.
    take_away(held)


def test_an_abandoned_scan_lets_its_buffers_go():
    data = seeds()[0].read_bytes()
    buffers = [bytearray(data) for _ in range(6)]
    scan = quillon.scan(buffers, jobs=2)
    next(scan)
    del scan
    for buffer in buffers:
        buffer.extend(b"\0")  # would raise BufferError if still exported


def test_an_empty_scan_ends_at_once():
    assert list(quillon.scan([], jobs=3)) == []
    assert list(quillon.scan(iter(()))) == []
