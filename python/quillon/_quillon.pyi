import mmap
import os
from typing import Any, Dict, Iterable, Iterator, Literal, Optional, Union

# A path (str or os.PathLike), or bytes-like: read in place, never copied.
# A path held in bytes is given as os.fsdecode(path), since bytes are content.
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, mmap.mmap]
# None: every block the JSON report holds; "summary": headers and sections.
Blocks = Optional[Literal["summary"]]
# One file's report, as json.loads gives it for `quillon --json`.
Report = Dict[str, Any]

__version__: str
schema_version: int

def parse(source: Source, *, blocks: Blocks = None, hashes: bool = False, signatures: bool = False) -> Report: ...

class Scan(Iterator[Report]):
    def __iter__(self) -> "Scan": ...
    def __next__(self) -> Report: ...

def scan(
    sources: Iterable[Source],
    *,
    jobs: Optional[int] = None,
    blocks: Blocks = None,
    hashes: bool = False,
    signatures: bool = False,
) -> Scan: ...
