#!/usr/bin/python3
"""Checks quillon's JSON output on a set of images.

For every image: `quillon --json IMAGE` writes exactly one line, which is a
valid JSON object under docs/quillon.schema.json; its exit status equals the
text report's; its values agree with the text report (headers, section rows,
imported and exported names, the error message). With --pefile, the values
are also compared with pefile's reading of each image.

  check_json.py QUILLON SCHEMA [--pefile] [--readobj] [--cuts] [--every N] IMAGE_OR_DIR...

With --readobj, the flag names, long section names, exports and delay-load
imports are also compared with llvm-readobj's.

With --cuts, copies of every image cut short at a dozen lengths are checked
too, so that every way a report stops yields its error member.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema


def fail(image, what):
    print(f"{image}: {what}", file=sys.stderr)
    sys.exit(1)


def inert_bytes(text):
    """The bytes that a name's inert form stands for."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text.startswith("\\x", i) and re.fullmatch(r"[0-9a-f]{2}", text[i + 2:i + 4]):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += text[i].encode("utf-8")
            i += 1
    return bytes(out)


def trimmed(value, most=1000):
    """The report with every array cut to its first entries: the schema says
    the same of each entry, and a report that stopped at its budget holds
    millions of them, more than the validator checks in good time."""
    if isinstance(value, dict):
        return {key: trimmed(item, most) for key, item in value.items()}
    if isinstance(value, list):
        return [trimmed(item, most) for item in value[:most]]
    return value


def run(quillon, args):
    return subprocess.run([quillon] + args, capture_output=True)


def same_entries(image, what, ours, text_lines, stopped):
    """The text's lines for a table are the JSON's entries; where the budget
    stopped the reports (at different points: their entries differ in size),
    one is the start of the other."""
    if ours[:len(text_lines)] != text_lines[:len(ours)]:
        fail(image, f"{what} differ from the text report")
    if len(ours) != len(text_lines) and not stopped:
        fail(image, f"{what}: {len(ours)} entries in JSON, {len(text_lines)} lines of text")


def check_object_against_text(image, report, lines):
    """An object's header and section names, as its text report shows them."""
    header = report.get("file_header") or report.get("import_object") or report.get("anonymous_object")
    if header is not None:
        machine = header["Machine_description"] or "unknown"
        if f"  machine        : {machine} (0x{header['Machine']:04x})" not in lines:
            fail(image, "machine differs from the text report")
        stamp = header["TimeDateStamp_text"]
        shown = stamp.replace("T", " ").replace("Z", " UTC") if stamp is not None else "unknown"
        if f"  timestamp      : 0x{header['TimeDateStamp']:08x} ({shown})" not in lines:
            fail(image, "timestamp differs from the text report")
    for section in report.get("sections", []):
        if not any(line.startswith(f"  [{section['index']}] {section['Name']}") for line in lines):
            fail(image, f"section {section['index']} is not in the text report")


def check_against_text(image, report, text, summary):
    """Every value the text report shows is the JSON's too."""
    stopped = report.get("error", {}).get("kind") in ("report_too_large", "read_budget")
    lines = text.decode("utf-8").split("\n")
    head = lines[:30]  # the header blocks
    def field(label):
        for line in head:
            if line.startswith(f"  {label}"):
                return line.split(": ", 1)[1]
        return None
    if "dos_header" in report:
        if field("e_lfanew ") != f"0x{report['dos_header']['e_lfanew']:08x}":
            fail(image, "e_lfanew differs from the text report")
    if "file_kind" in report:
        check_object_against_text(image, report, lines)
        return
    if "file_header" in report:
        fh = report["file_header"]
        # The text names five machines, the JSON every one it knows.
        machine = fh["Machine_description"] if fh["Machine"] in (0x14C, 0x1C0, 0x200, 0x8664, 0xAA64) else "unknown"
        if field("machine        ") != f"{machine} (0x{fh['Machine']:04x})":
            fail(image, "machine differs")
        stamp = fh["TimeDateStamp_text"]
        shown = stamp.replace("T", " ").replace("Z", " UTC") if stamp is not None else "unknown"
        if field("timestamp      ") != f"0x{fh['TimeDateStamp']:08x} ({shown})":
            fail(image, "timestamp differs")
    if "optional_header" in report:
        oh = report["optional_header"]
        if field("image base     ") != oh["ImageBase"]:
            fail(image, "image base differs")
        subsystem = oh["Subsystem_description"] if oh["Subsystem"] in (1, 2, 3, 10) else "unknown"
        if field("subsystem      ") != f"{subsystem} ({oh['Subsystem']})":
            fail(image, "subsystem differs")
    if "sections" in report:
        start = next(i for i, line in enumerate(lines) if line.startswith("Sections (")) + 2
        rows = lines[start:start + len(report["sections"])]
        # Padded to 9 bytes, not characters.
        expected = [f"  {s['Name']}{' ' * max(0, 9 - len(s['Name'].encode('utf-8')))} 0x{s['VirtualSize']:08x} 0x{s['VirtualAddress']:08x} "
                    f"0x{s['SizeOfRawData']:08x} 0x{s['PointerToRawData']:08x} 0x{s['Characteristics']:08x}"
                    for s in report["sections"]]
        if rows[:len(expected)] != expected:
            fail(image, f"section rows differ: {rows[:3]} vs {expected[:3]}")
    imports = report.get("imports", {})
    shown = []
    for dll in imports.get("dlls", []):
        shown.append(f"  {dll['dll_name']}")
        for f in dll["functions"]:
            shown.append(f"      #{f['ordinal']}" if "ordinal" in f else f"      {f['name']}")
    if shown:
        start = lines.index("Imports") + 1
        block = lines[start:]
        end = next((i for i, line in enumerate(block) if not line.startswith("  ")), len(block))
        same_entries(image, "imports", shown, block[:end], stopped)
    exports = report.get("exports", {})
    listed = [f"  [{e['ordinal']:4}] {e['name']}" for e in exports.get("names", [])]
    if listed:
        start = next(i for i, line in enumerate(lines) if line.startswith("Exports (")) + 1
        block = lines[start:]
        end = next((i for i, line in enumerate(block) if not line.startswith("  [")), len(block))
        same_entries(image, "exports", listed, block[:end], stopped)


def check_against_pefile(image, report):
    import pefile
    pe = pefile.PE(image, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    fh, oh = report["file_header"], report["optional_header"]
    for name, ours in report["dos_header"].items():
        theirs = getattr(pe.DOS_HEADER, name)
        if isinstance(theirs, bytes):  # pefile keeps the reserved words as bytes
            theirs = [int.from_bytes(theirs[i:i + 2], "little") for i in range(0, len(theirs), 2)]
        if theirs != ours:
            fail(image, f"DOS header {name}: {ours} vs pefile {theirs}")
    for name in ("Machine", "NumberOfSections", "TimeDateStamp", "PointerToSymbolTable", "NumberOfSymbols",
                 "SizeOfOptionalHeader", "Characteristics"):
        if getattr(pe.FILE_HEADER, name) != fh[name]:
            fail(image, f"file header {name}: {fh[name]} vs pefile {getattr(pe.FILE_HEADER, name)}")
    for name, value in oh.items():
        if name == "format" or name.endswith(("_description", "_names")) or value is None:
            continue
        theirs = getattr(pe.OPTIONAL_HEADER, {"Win32VersionValue": "Reserved1"}.get(name, name))
        ours = int(value, 16) if isinstance(value, str) else value
        if theirs != ours:
            fail(image, f"optional header {name}: {ours} vs pefile {theirs}")
    for ours, theirs in zip(report["data_directories"], pe.OPTIONAL_HEADER.DATA_DIRECTORY):
        if (ours["VirtualAddress"], ours["Size"]) != (theirs.VirtualAddress, theirs.Size):
            fail(image, f"data directory {ours['name']} differs from pefile")
    for ours, theirs in zip(report["sections"], pe.sections):
        if inert_bytes(ours["Name"]) != theirs.Name.rstrip(b"\0"):
            fail(image, f"section name {ours['Name']} vs {theirs.Name}")
        for name in ("VirtualSize", "VirtualAddress", "SizeOfRawData", "PointerToRawData", "Characteristics"):
            value = theirs.Misc_VirtualSize if name == "VirtualSize" else getattr(theirs, name)
            if ours[name] != value:
                fail(image, f"section {ours['Name']} {name} differs from pefile")
    theirs = [(e.dll, [i.ordinal if i.import_by_ordinal else (i.name, i.hint) for i in e.imports])
              for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    ours = [(inert_bytes(d["dll_name"]), [(inert_bytes(f["name"]), f.get("hint")) if "name" in f else f["ordinal"]
                                          for f in d["functions"]])
            for d in report["imports"].get("dlls", [])]
    if ours != theirs:
        fail(image, f"imports differ from pefile: {ours[:1]} vs {theirs[:1]}")
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        theirs = sorted((s.ordinal, s.name) for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.name)
        ours = sorted((e["ordinal"], inert_bytes(e["name"])) for e in report["exports"]["names"])
        if ours != theirs:
            fail(image, f"exports differ from pefile: {ours[:3]} vs {theirs[:3]}")
        # The address table in full: every non-empty entry, its names, and a
        # forwarder's string in place of an address.
        theirs = sorted((s.ordinal, s.address, s.forwarder, s.name)
                        for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.address)
        # The names are listed once, in `names`: joined here by ordinal.
        names_of = {}
        for e in report["exports"]["names"]:
            names_of.setdefault(e["ordinal"], []).append(e["name"])
        ours = sorted((f["ordinal"], f["rva"], inert_bytes(f["forwarder"]) if f["forwarder"] else None,
                       inert_bytes(n) if n else None)
                      for f in report["exports"]["functions"] for n in (names_of.get(f["ordinal"]) or [None]))
        if ours != theirs:
            fail(image, f"the export address table differs from pefile: {ours[:4]} vs {theirs[:4]}")
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT"]])
    theirs = [(e.dll, [i.ordinal if i.import_by_ordinal else (i.name, i.hint) for i in e.imports])
              for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    ours = [(inert_bytes(d["dll_name"]), [(inert_bytes(f["name"]), f.get("hint")) if "name" in f else f["ordinal"]
                                          for f in d["functions"]])
            for d in report["delay_imports"].get("dlls", [])]
    if ours != theirs:
        fail(image, f"delay-load imports differ from pefile: {ours[:1]} vs {theirs[:1]}")
    theirs = [(b.name, b.struct.TimeDateStamp, [(r.name, r.struct.TimeDateStamp) for r in b.entries])
              for b in getattr(pe, "DIRECTORY_ENTRY_BOUND_IMPORT", [])]
    ours = [(inert_bytes(m["name"]), m["TimeDateStamp"],
             [(inert_bytes(r["name"]), r["TimeDateStamp"]) for r in m["forwarders"]])
            for m in report["bound_imports"].get("modules", [])]
    if ours != theirs:
        fail(image, f"bound imports differ from pefile: {ours[:1]} vs {theirs[:1]}")
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]])
    theirs = [(d.struct.Type, d.struct.SizeOfData, d.struct.PointerToRawData,
               getattr(d.entry, "PdbFileName", b"").rstrip(b"\0") if d.entry is not None else None,
               getattr(d.entry, "Age", None) if d.entry is not None else None)
              for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])]
    ours = [(e["Type"], e["SizeOfData"], e["PointerToRawData"],
             inert_bytes(e["codeview"]["PdbFileName"]) if e["codeview"] else None,
             e["codeview"]["Age"] if e["codeview"] else None)
            for e in report["debug_directory"].get("entries", [])]
    if ours != theirs:
        fail(image, f"debug entries differ from pefile: {ours} vs {theirs}")
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if (tls is None) != (report["tls_directory"]["status"] != "present"):
        fail(image, "pefile and quillon disagree on the TLS directory's presence")
    if tls is not None:
        for name in ("StartAddressOfRawData", "EndAddressOfRawData", "AddressOfIndex", "AddressOfCallBacks"):
            if int(report["tls_directory"][name], 16) != getattr(tls.struct, name):
                fail(image, f"TLS {name} differs from pefile")
        # The callbacks, read through pefile's own mapping up to the zero entry.
        width = 8 if pe.OPTIONAL_HEADER.Magic == 0x20b else 4
        rva, theirs = tls.struct.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase, []
        while tls.struct.AddressOfCallBacks:
            va = int.from_bytes(pe.get_data(rva, width), "little")
            if va == 0:
                break
            theirs.append(va)
            rva += width
        if [int(c["va"], 16) for c in report["tls_directory"]["callbacks"]] != theirs:
            fail(image, f"TLS callbacks differ from pefile: {theirs}")
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]])
    theirs = [(b.struct.VirtualAddress, [(e.type, e.rva - b.struct.VirtualAddress) for e in b.entries])
              for b in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])]
    ours = [(b["VirtualAddress"], [(e["type"], e["offset"]) for e in b["entries"]])
            for b in report["base_relocations"].get("blocks", [])]
    if ours != theirs:
        fail(image, "base relocations differ from pefile")
    rich = pe.parse_rich_header()
    ours = report["rich_header"]
    if (rich is None) != (ours is None):
        fail(image, "pefile and quillon disagree on the Rich header's presence")
    if rich is not None:
        values = [(v >> 16, v & 0xffff, n) for v, n in zip(rich["values"][::2], rich["values"][1::2])]
        if rich["key"] != ours["key"].to_bytes(4, "little") or values != [(e["product_id"], e["build"], e["count"]) for e in ours["entries"]]:
            fail(image, "the Rich header differs from pefile's")
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]])
    load_config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    fields = report["load_config"].get("fields", {})
    if (load_config is None) != (report["load_config"]["status"] != "present"):
        fail(image, "pefile and quillon disagree on the load configuration's presence")
    for name, value in fields.items():
        theirs = getattr(load_config.struct, name, None) if load_config is not None else None
        if theirs is not None and (int(value, 16) if isinstance(value, str) else value) != theirs:
            fail(image, f"load configuration {name}: {value} vs pefile's {theirs}")
    # A version 1 dynamic value relocation table: each entry's Symbol and,
    # where its fixups come in blocks, each block's page and size.
    table = report["load_config"].get("dynamic_relocations", {})
    if table.get("Version") == 1:
        ours = [(int(e["Symbol"], 16), [(b["PageRVA"], b["BlockSize"]) for b in e.get("blocks", [])])
                for e in table["entries"]]
        theirs = [(d.struct.Symbol, [(b.struct.VirtualAddress, b.struct.SizeOfBlock) for b in d.relocations or []]
                   if 3 <= d.struct.Symbol <= 6 else [])
                  for d in getattr(load_config, "dynamic_relocations", None) or []]
        if ours != theirs:
            fail(image, f"dynamic value relocations differ from pefile: {ours} vs {theirs}")
    check_resources_against_pefile(image, pe, report)
    start = pe.get_overlay_data_start_offset()
    overlay = report["overlay"]
    if (start is None) != (overlay["size"] == 0) or (start is not None and start != overlay["offset"]):
        fail(image, f"the overlay starts at {overlay['offset']} (size {overlay['size']}); pefile says {start}")


def resource_leaves(table, path=()):
    """(path of names or IDs, OffsetToData, Size, CodePage) of every data entry below a table of ours."""
    leaves = []
    for entry in table["entries"]:
        key = path + (inert_bytes(entry["name"]).decode("utf-8", "surrogateescape") if entry["name"] is not None
                      else entry["id"],)
        if entry["kind"] == "data":
            leaves.append((key, entry["data"]["OffsetToData"], entry["data"]["Size"], entry["data"]["CodePage"]))
        elif entry["kind"] == "directory":
            leaves += resource_leaves(entry["directory"], key)
    return leaves


def check_resources_against_pefile(image, pe, report):
    import pefile
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    ours = report["resources"]
    if (root is None) != (ours["status"] != "present"):
        fail(image, "pefile and quillon disagree on the resource directory's presence")
    if root is None:
        return

    def theirs_below(directory, path=()):
        leaves = []
        for entry in directory.entries:
            key = path + (str(entry.name) if entry.name is not None else entry.id,)
            if hasattr(entry, "directory"):
                leaves += theirs_below(entry.directory, key)
            elif hasattr(entry, "data"):
                leaves.append((key, entry.data.struct.OffsetToData, entry.data.struct.Size, entry.data.struct.CodePage))
        return leaves
    if resource_leaves(ours["root"]) != theirs_below(root):
        fail(image, f"resources differ from pefile: {resource_leaves(ours['root'])[:3]} vs {theirs_below(root)[:3]}")
    # The version information: fixed fields, strings and translations.
    if not ours["version_info"]:
        if getattr(pe, "VS_FIXEDFILEINFO", None):
            fail(image, "pefile finds version information that quillon does not")
        return
    version = ours["version_info"][0]
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    if (fixed is None) != (version["fixed"] is None):
        fail(image, "pefile and quillon disagree on the fixed file info's presence")
    if fixed is not None:
        for name in ("FileVersionMS", "FileVersionLS", "ProductVersionMS", "ProductVersionLS", "FileFlags",
                     "FileOS", "FileType", "FileSubtype"):
            if getattr(fixed, name) != version["fixed"]["dw" + name]:
                fail(image, f"version {name} differs from pefile")
    strings, translations = [], []
    for info in getattr(pe, "FileInfo", [[]])[0] if getattr(pe, "FileInfo", None) else []:
        if info.Key == b"StringFileInfo":
            strings += [(t.LangID, sorted(t.entries.items())) for t in info.StringTable]
        elif info.Key == b"VarFileInfo":
            translations += [v.entry.get(b"Translation") for v in info.Var]
    ours_strings = [(inert_bytes(t["key"]), sorted((inert_bytes(e["key"]), inert_bytes(e["value"]))
                                                   for e in t["strings"]))
                    for t in version["string_tables"]]
    if ours_strings != strings:
        fail(image, f"version strings differ from pefile: {ours_strings} vs {strings}")
    ours_translations = [" ".join(f"0x{t['language']:04x} 0x{t['code_page']:04x}" for t in version["translations"])]
    if version["translations"] and ours_translations != translations:
        fail(image, f"version translations differ from pefile: {ours_translations} vs {translations}")


def readobj_blocks(text, opening):
    """The bodies of llvm-readobj's `opening {` ... `}` blocks at one level."""
    blocks, current, depth = [], None, 0
    for line in text.splitlines():
        stripped = line.strip()
        if current is None:
            if stripped == opening + " {":
                current, depth = [], 1
            continue
        if stripped.endswith("{"):
            depth += 1
        elif stripped == "}":
            depth -= 1
            if depth == 0:
                blocks.append(current)
                current = None
                continue
        current.append(stripped)
    return blocks


def flag_names(lines, start, prefix):
    """The flag names llvm-readobj lists after the line `start`, prefix cut."""
    names, inside = set(), False
    for line in lines:
        if line.startswith(start):
            inside = True
            continue
        if inside:
            if line == "]":
                break
            names.add(line.split(" (")[0].removeprefix(prefix))
    return names


def named(names):
    """Flag names without the "0x..." of unnamed bits, which llvm-readobj leaves out."""
    return {name for name in names if not name.startswith("0x")}


def check_symbols_against_readobj(image, report, listing, big=False):
    """Every symbol of the COFF symbol table, with its auxiliary records, as llvm-readobj lists it."""
    table = report.get("coff_symbol_table")
    theirs = readobj_blocks(listing, "Symbol")
    if table is None:
        if theirs:
            fail(image, f"no symbol table, llvm-readobj lists {len(theirs)} symbols")
        return
    ours = table["symbols"]
    if len(ours) != len(theirs):
        fail(image, f"{len(ours)} symbols, llvm-readobj lists {len(theirs)}")
    aux_fields = {
        "function_definition": ("AuxFunctionDef", {"TagIndex": "TagIndex", "TotalSize": "TotalSize",
                                                   "PointerToLineNumber": "PointerToLinenumber",
                                                   "PointerToNextFunction": "PointerToNextFunction"}),
        "weak_external": ("AuxWeakExternal", {"Linked": None, "Search": None}),
        "section_definition": ("AuxSectionDef", {"Length": "Length", "RelocationCount": "NumberOfRelocations",
                                                 "LineNumberCount": "NumberOfLinenumbers", "Checksum": "CheckSum",
                                                 "Number": "Number", "Selection": "Selection"}),
    }
    for symbol, block in zip(ours, theirs):
        fields = dict(line.split(": ", 1) for line in block if ": " in line)
        where = f"symbol {symbol['index']} ({symbol['name']})"
        if inert_bytes(symbol["name"] or "") != fields.get("Name", "").encode("utf-8", "surrogateescape"):
            fail(image, f"{where}: name differs from llvm-readobj's {fields.get('Name')!r}")
        if symbol["Value"] != int(fields["Value"]):
            fail(image, f"{where}: Value {symbol['Value']} vs llvm-readobj's {fields['Value']}")
        # Signed as stored: 16 bits, or 32 in a big object's records.
        number = symbol["SectionNumber"]
        if number >= (0x80000000 if big else 0x8000):
            number -= 1 << (32 if big else 16)
        if not fields["Section"].endswith(f"({number})"):
            fail(image, f"{where}: section {number} vs llvm-readobj's {fields['Section']}")
        if not fields["StorageClass"].lower().endswith(f"(0x{symbol['StorageClass']:x})"):
            fail(image, f"{where}: storage class {symbol['StorageClass']} vs llvm-readobj's {fields['StorageClass']}")
        if int(fields["AuxSymbolCount"]) != symbol["NumberOfAuxSymbols"]:
            fail(image, f"{where}: {symbol['NumberOfAuxSymbols']} aux records vs llvm-readobj's {fields['AuxSymbolCount']}")
        for aux in symbol["aux"]:
            if aux["kind"] == "file":
                # llvm-readobj shows a long name's 4 zero bytes and offset as
                # they are; GNU objdump, like quillon, the name they lead to.
                theirs_name = fields.get("FileName", "").encode("utf-8", "surrogateescape")
                if aux["name_offset"] is not None:
                    if theirs_name[:4] != bytes(4):
                        fail(image, f"{where}: a long file name where llvm-readobj reads {theirs_name!r}")
                elif inert_bytes(aux["name"]) != theirs_name:
                    fail(image, f"{where}: file name differs from llvm-readobj's {theirs_name!r}")
            elif aux["kind"] == "weak_external":
                if int(fields["Linked"].rsplit("(", 1)[1].rstrip(")")) != aux["TagIndex"] or \
                        not fields["Search"].lower().endswith(f"(0x{aux['Characteristics']:x})"):
                    fail(image, f"{where}: weak external differs from llvm-readobj's")
            elif aux["kind"] in aux_fields:
                name, keys = aux_fields[aux["kind"]]
                if f"{name} {{" not in block:
                    fail(image, f"{where}: llvm-readobj reads no {name}")
                for theirs_key, ours_key in keys.items():
                    # A named value is followed by its number: "Any (0x2)".
                    value = fields[theirs_key].rsplit("(", 1)[-1].rstrip(")")
                    if int(value, 0) != aux[ours_key]:
                        fail(image, f"{where}: {ours_key} {aux[ours_key]} vs llvm-readobj's {fields[theirs_key]}")


def check_against_readobj(image, report):
    def readobj(*args):
        return subprocess.run(["llvm-readobj", *args, image], capture_output=True, text=True,
                              errors="surrogateescape").stdout
    headers = [line.strip() for line in readobj("--file-headers").splitlines()]
    check_symbols_against_readobj(image, report, readobj("--symbols"))
    ours = named(report["file_header"]["Characteristics_names"])
    if ours != flag_names(headers, "Characteristics [", "IMAGE_FILE_"):
        fail(image, f"file characteristics {ours} differ from llvm-readobj's")
    # The second "Characteristics [" list is the optional header's.
    second = [i for i, line in enumerate(headers) if line.startswith("Characteristics [")][1]
    ours = named(report["optional_header"]["DllCharacteristics_names"])
    if ours != flag_names(headers[second:], "Characteristics [", "IMAGE_DLL_CHARACTERISTICS_"):
        fail(image, f"DLL characteristics {ours} differ from llvm-readobj's")
    for ours, theirs in zip(report["sections"], readobj_blocks(readobj("--sections"), "Section")):
        name = next(line for line in theirs if line.startswith("Name: ")).removeprefix("Name: ").rsplit(" (", 1)[0]
        shown = ours["long_name"] if ours["long_name"] is not None else ours["Name"]
        if shown != name:
            fail(image, f"section name {shown} vs llvm-readobj's {name}")
        if named(ours["Characteristics_names"]) != flag_names(theirs, "Characteristics [", "IMAGE_SCN_"):
            fail(image, f"section {name} flags {ours['Characteristics_names']} differ from llvm-readobj's")
    theirs = [{line.split(": ", 1)[0]: line.split(": ", 1)[1] for line in block if ": " in line}
              for block in readobj_blocks(readobj("--coff-exports"), "Export")]
    functions = {f["ordinal"]: f for f in report["exports"].get("functions", [])}
    for entry in theirs:
        ordinal, rva = int(entry["Ordinal"]), int(entry["RVA"], 16)
        if rva == 0:
            if ordinal in functions:
                fail(image, f"export {ordinal} is empty for llvm-readobj")
            continue
        if functions.get(ordinal, {}).get("rva") != rva:
            fail(image, f"export {ordinal} at {rva:#x} for llvm-readobj")
    debug = readobj_blocks(readobj("--coff-debug-directory"), "DebugEntry")
    entries = report["debug_directory"].get("entries", [])
    if len(debug) != len(entries):
        fail(image, f"{len(entries)} debug entries, llvm-readobj sees {len(debug)}")
    for entry, block in zip(entries, debug):
        fields = {line.split(": ", 1)[0]: line.split(": ", 1)[1] for line in block if ": " in line}
        if int(fields["PointerToRawData"], 16) != entry["PointerToRawData"] or int(fields["SizeOfData"], 16) != entry["SizeOfData"]:
            fail(image, "a debug entry differs from llvm-readobj's")
        if entry["codeview"] and entry["codeview"]["signature"] == "RSDS":
            guid = bytes.fromhex(fields["PDBGUID"].strip("()").replace(" ", ""))
            ours = entry["codeview"]["guid"].strip("{}").replace("-", "")
            # Registry form: the first three fields little-endian.
            expected = guid[3::-1].hex() + guid[5:3:-1].hex() + guid[7:5:-1].hex() + guid[8:].hex()
            if ours.lower() != expected or int(fields["PDBAge"]) != entry["codeview"]["Age"]:
                fail(image, f"the CodeView GUID {ours} or age differs from llvm-readobj's {fields['PDBGUID']}")
    tls_blocks = readobj_blocks(readobj("--coff-tls-directory"), "TLSDirectory")
    if tls_blocks and report["tls_directory"]["status"] == "present":
        fields = {line.split(": ", 1)[0]: line.split(": ", 1)[1] for line in tls_blocks[0] if ": " in line}
        for name in ("StartAddressOfRawData", "EndAddressOfRawData", "AddressOfIndex", "AddressOfCallBacks"):
            if int(fields[name], 16) != int(report["tls_directory"][name], 16):
                fail(image, f"TLS {name} differs from llvm-readobj's")
    lines = readobj("--coff-load-config").splitlines()
    if "LoadConfig [" in [line.strip() for line in lines]:
        start = [line.strip() for line in lines].index("LoadConfig [")
        theirs = {}
        for line in lines[start + 1:]:
            if line.strip() == "]":
                break
            key, _, value = line.strip().partition(": ")
            theirs[key] = int(value.split("(")[-1].rstrip(")"), 16) if "(" in value else int(value, 0)
        fields = report["load_config"]["fields"]
        # llvm-readobj's names where they differ; it swaps ProcessHeapFlags and
        # ProcessAffinityMask in the 32-bit record, which winnt.h and pefile
        # order the other way, so those two are left out there.
        renamed = {"GuardCFCheckFunction": "GuardCFCheckFunctionPointer", "GuardCFCheckDispatch": "GuardCFDispatchFunctionPointer"}
        swapped = {"ProcessHeapFlags", "ProcessAffinityMask"} if report["optional_header"]["format"] == "PE32" else set()
        for key, value in theirs.items():
            name = renamed.get(key, key)
            if name in swapped or name not in fields:
                continue
            ours = int(fields[name], 16) if isinstance(fields[name], str) else fields[name]
            if ours != value:
                fail(image, f"load configuration {name}: {ours:#x} vs llvm-readobj's {value:#x}")
        if "Size" in theirs and theirs["Size"] != report["load_config"]["Size"]:
            fail(image, "the load configuration's Size differs from llvm-readobj's")
    # Resources: every data entry's RVA and size, in tree order.
    lines = [line.strip() for line in readobj("--coff-resources").splitlines()]
    theirs = [(int(rva.removeprefix("DataRVA: "), 16), int(size.removeprefix("DataSize: ")))
              for rva, size in zip(lines, lines[1:]) if rva.startswith("DataRVA: ")]
    ours = [(leaf[1], leaf[2]) for leaf in resource_leaves(report["resources"]["root"])] \
        if report["resources"]["status"] == "present" else []
    if ours != theirs:
        fail(image, f"resource data entries {ours[:3]} differ from llvm-readobj's {theirs[:3]}")
    delays = readobj_blocks(readobj("--coff-imports"), "DelayImport")
    ours = report["delay_imports"].get("dlls", [])
    if len(delays) != len(ours):
        fail(image, f"{len(ours)} delay-load DLLs, llvm-readobj sees {len(delays)}")
    for d, block in zip(ours, delays):
        fields = {line.split(": ", 1)[0]: line.split(": ", 1)[1] for line in block if ": " in line}
        expected = {"Name": d["dll_name"], "Attributes": hex(d["Attributes"]).upper().replace("X", "x"),
                    "ModuleHandle": hex(d["ModuleHandleRVA"]).upper().replace("X", "x"),
                    "ImportAddressTable": hex(d["ImportAddressTableRVA"]).upper().replace("X", "x"),
                    "ImportNameTable": hex(d["ImportNameTableRVA"]).upper().replace("X", "x")}
        for key, value in expected.items():
            if fields.get(key) != value:
                fail(image, f"delay-load {d['dll_name']} {key}: {value} vs llvm-readobj's {fields.get(key)}")
        symbols = [line.removeprefix("Symbol: ") for line in block if line.startswith("Symbol: ")]
        mine = [f"{f['name']} ({f.get('hint', 0)})" if "name" in f else f" ({f['ordinal']})" for f in d["functions"]]
        if symbols != mine:
            fail(image, f"delay-load {d['dll_name']} functions {mine} vs llvm-readobj's {symbols}")


def main():
    quillon, schema_path = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    use_pefile = "--pefile" in rest
    use_cuts = "--cuts" in rest
    use_readobj = "--readobj" in rest
    # --every N: of the images in a directory, every Nth (a sample of a large set).
    every = int(rest[rest.index("--every") + 1]) if "--every" in rest else 1
    if "--every" in rest:
        del rest[rest.index("--every"):rest.index("--every") + 2]
    paths = [p for p in rest if p not in ("--pefile", "--cuts", "--readobj")]
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    images = []
    for path in paths:
        if os.path.isdir(path):
            images += sorted(os.path.join(path, n) for n in os.listdir(path) if not n.startswith("README"))[::every]
        else:
            images.append(path)
    if not images:
        fail(" ".join(paths), "no images to check")
    scratch = tempfile.TemporaryDirectory()
    if use_cuts:
        for image in list(images):
            with open(image, "rb") as f:
                data = f.read()
            for n, length in enumerate(sorted({0, 2, 63, 64, 0x80, 0x100, 0x180, 0x200, 0x400,
                                               len(data) // 3, len(data) // 2, len(data) - 1})):
                if 0 <= length < len(data):
                    cut = os.path.join(scratch.name, f"{os.path.basename(image)}.{n}")
                    with open(cut, "wb") as f:
                        f.write(data[:length])
                    images.append(cut)
    for image in images:
        for summary in (False, True):
            args = (["--summary"] if summary else []) + [image]
            # --all adds the COFF symbol table to the JSON.
            as_json = run(quillon, ["--json"] + ([] if summary else ["--all"]) + args)
            as_text = run(quillon, args)
            lines = as_json.stdout.split(b"\n")
            if len(lines) > 2 and lines[-1] == b"" and b'"file_kind":"archive"' in lines[0]:
                # An archive: its object, then one for each member.
                for line in lines[:-1]:
                    errors = list(validator.iter_errors(trimmed(json.loads(line.decode("utf-8")))))
                    if errors:
                        fail(image, f"schema: {errors[0].message} at {list(errors[0].path)}")
                if as_json.returncode != as_text.returncode or as_json.stderr != as_text.stderr:
                    fail(image, "status or message differs from the text report's")
                continue
            if len(lines) != 2 or lines[1] != b"":
                fail(image, "the JSON is not exactly one line")
            report = json.loads(lines[0].decode("utf-8"))
            errors = sorted(validator.iter_errors(trimmed(report)), key=lambda e: list(e.path))
            if errors:
                fail(image, f"schema: {errors[0].message} at {list(errors[0].path)}")
            status_text = as_text
            if not summary and report.get("error", {}).get("kind") in ("report_too_large", "read_budget"):
                # The JSON carries the default lists and the tables in full
                # that --all shows instead: it stops at a budget where one of
                # the two text reports does, or where neither does (holding
                # both), with the message the text would give.
                if as_text.returncode == 0:
                    status_text = run(quillon, ["--all"] + args)
                if status_text.returncode == 0:
                    status_text = subprocess.CompletedProcess(
                        args, 1, b"", ("error: " + report["error"]["message"] + "\n").encode("utf-8"))
                    if not re.fullmatch(r"(report too large|too much reading) \(over \d+ bytes.*\); stopped",
                                        report["error"]["message"]):
                        fail(image, "the error member of a report stopped at its budget has no budget message")
            if as_json.returncode != status_text.returncode or as_json.stderr != status_text.stderr:
                fail(image, "status or message differs from the text report's")
            if as_json.returncode != 0:
                error = report["error"]
                message = "error: " + error["message"] + "\n"
                if "reason" in error:
                    message += "  " + error["reason"] + "\n"
                if message != status_text.stderr.decode("utf-8"):
                    fail(image, "the error member's message differs from standard error")
            check_against_text(image, report, as_text.stdout, summary)
            if use_pefile and not summary and as_json.returncode == 0:
                check_against_pefile(image, report)
            if use_readobj and not summary and as_json.returncode == 0:
                check_against_readobj(image, report)
    print(f"{len(images)} images: valid JSON, the text report's values" + (", pefile's" if use_pefile else "")
          + (", llvm-readobj's" if use_readobj else ""))


if __name__ == "__main__":
    main()
