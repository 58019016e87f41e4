"""quillon: reports of PE/COFF images (EXE, DLL, EFI) as Python objects.

parse() gives one file's report as the dict that json.loads gives for
`quillon --json FILE`; scan() gives many, in order, made on threads.
"""

from ._quillon import Scan, __version__, parse, scan, schema_version

__all__ = ["Scan", "__version__", "parse", "scan", "schema_version"]
