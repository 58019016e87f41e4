// The blocks of the files that are not images: COFF objects, big objects,
// import objects and the objects this tool names but does not decode. Like
// an image's blocks (blocks.h), each is one function overloaded for the two
// sinks, read as it is written; object_report.h orders them.
#pragma once

#include "pe/coff_object.h"
#include "pe/coff_symbols.h"
#include "pe/file_kind.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

// The header of an object or big object.
void object_header(const CoffObject& object, TextSink& out);
void object_header(const CoffObject& object, JsonSink& out);
// Its sections, each with its relocations unless `summary`.
void object_sections(const CoffObject& object, bool summary, TextSink& out);
void object_sections(const CoffObject& object, bool summary, JsonSink& out);

// A short import object, whole.
void import_object(const ImageBuffer& file, TextSink& out);
void import_object(const ImageBuffer& file, JsonSink& out);

// An anonymous object or LLVM bitcode: named, its header shown, not decoded.
void opaque_object(const ImageBuffer& file, FileKind kind, TextSink& out);
void opaque_object(const ImageBuffer& file, FileKind kind, JsonSink& out);

// The COFF symbol table of an image or an object.
void coff_symbols(const ImageBuffer& file, const CoffSymbolTable& table, TextSink& out);
void coff_symbols(const ImageBuffer& file, const CoffSymbolTable& table, JsonSink& out);

// The JSON name of each kind: "object", "big_object", "import_object", ...
const char* file_kind_name(FileKind kind);

}  // namespace quillon
