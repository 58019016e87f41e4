// Images whose tables repeat or overlap, so that a small file describes an
// enormous report, and images with enormous names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/pe_builder.h"

namespace testpe {

// A PE32 image whose `descriptors` import descriptors all share one lookup
// list of `list_length` entries, each naming the function "f" of "a.dll":
// descriptors x list_length import lines from a file of about
// 20 x descriptors + 4 x list_length bytes.
Image overlapping_imports(std::uint32_t descriptors, std::uint32_t list_length);

// An image whose export directory lists `names` names, all pointing at one
// string of `name_length` bytes of `fill`.
Image shared_export_name(std::uint32_t names, std::uint32_t name_length, std::uint8_t fill);

// The same with the one string `name`.
Image shared_export_name(std::uint32_t names, const std::string& name);

// The same with an address table of one function (RVA 0x1000), which the
// names all name: in --all and JSON its names come once more, on one line.
Image names_of_one_export(std::uint32_t names, std::uint32_t name_length);
Image names_of_one_export(std::uint32_t names, const std::string& name);

// The shapes where a record many entries lead to, or a name without its NUL,
// could make the report's work grow with a count times the file. Each is
// one section ".d" at RVA 0x1000 holding the tables, then `tail` bytes of 'A'
// (no NUL) that a scan for a NUL would run through.

// A CLR header whose metadata root claims `streams` stream headers.
Image clr_streams_without_names(std::uint16_t streams, std::uint32_t tail);

// `entries` CodeView debug entries (SizeOfData 24) that all point at one
// RSDS record, which the tail follows.
Image shared_codeview_record(std::uint32_t entries, std::uint32_t tail);

// A resource tree whose RT_VERSION table has `ids` entries all leading to
// one data entry: a VS_VERSIONINFO of `children` empty children. With
// `distinct_sizes`, each entry has a data entry of its own whose Size is one
// byte more than the one before, so that no two leaves are the same record.
Image shared_version_record(std::uint16_t ids, std::uint16_t children, bool distinct_sizes = false);

// One base relocation block of `entries` entries.
Image one_relocation_block(std::uint32_t entries);

// A Rich header of `entries` entries in a DOS stub that long.
Image long_rich_header(std::uint32_t entries);

// A REPRO debug entry whose hash is `length` bytes.
Image long_repro_hash(std::uint32_t length);

// An x64 COFF object with no section and `symbols` undefined external
// symbols, which name in turn the strings of `names` in its string table:
// with one name, every symbol names the same string.
Bytes object_naming(const std::vector<std::string>& names, std::uint32_t symbols);

// C++ names nested `levels` deep, for --demangle's bounds: `levels` class
// templates around an int, padded to `length` bytes (when longer) by more
// int arguments in the innermost, the costliest shape for LLVM's Microsoft
// demangler ("?x@@3V?$A@V?$A@HH@@@@A": class A<class A<int, int>> x); and
// `levels` Itanium templates around an int ("_Z1f1AI1AIiiEE":
// f(A<A<int, int> >)), padded likewise.
std::string nested_microsoft_name(unsigned levels, std::size_t length = 0);
std::string nested_itanium_name(unsigned levels, std::size_t length = 0);

}  // namespace testpe
