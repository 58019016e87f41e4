import mmap
import os
from typing import AbstractSet, Any, Dict, Iterable, Iterator, List, Literal, Optional, Tuple, Union

# A path (str or os.PathLike), or bytes-like: read in place, never copied.
# A path held in bytes is given as os.fsdecode(path), since bytes are content.
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, mmap.mmap]
# None: every block the JSON report holds; "summary": headers and sections;
# a list, tuple or set of block names (the JSON members): those alone.
BlockName = Literal[
    "dos_header", "file_header", "optional_header", "data_directories", "sections", "imports", "exports",
    "bound_imports", "delay_imports", "debug_directory", "tls_directory", "load_config", "base_relocations",
    "exception_directory", "resources", "clr_header", "certificates", "rich_header", "overlay", "warnings",
    "hashes", "signatures", "checks",
]
Blocks = Union[None, Literal["summary"], List[BlockName], Tuple[BlockName, ...], AbstractSet[BlockName]]
# One file's report, as json.loads gives it for `quillon --json`.
Report = Dict[str, Any]

__version__: str
schema_version: int

def parse(
    source: Source, *, blocks: Blocks = None, hashes: bool = False, signatures: bool = False, demangle: bool = False
) -> Report: ...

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
    demangle: bool = False,
) -> Scan: ...
