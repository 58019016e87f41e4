// The report's blocks: each is one function of the block's name, overloaded
// for the text and the JSON sink, the two side by side in one file of
// blocks/. A block decodes what it shows through the parsed image and
// writes it as it goes, so that a failure leaves exactly the lines before
// it. The block order (block_order.h) calls them.
#pragma once

#include "pe/checks.h"
#include "pe/hashes.h"
#include "pe/pe_image.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

class TrustRoots;

// The default report.
void dos_header(const PeImage& image, TextSink& out);
void dos_header(const PeImage& image, JsonSink& out);
void file_header(const PeImage& image, TextSink& out);
void file_header(const PeImage& image, JsonSink& out);
void optional_header(const PeImage& image, TextSink& out);
void optional_header(const PeImage& image, JsonSink& out);
void section_table(const PeImage& image, TextSink& out);
void section_table(const PeImage& image, JsonSink& out);
void imports(const PeImage& image, TextSink& out);
void imports(const PeImage& image, JsonSink& out);  // with every function: JSON holds the table in full
void exports(const PeImage& image, TextSink& out);
void exports(const PeImage& image, JsonSink& out);  // likewise

// --all: the full forms, each in the place of its default form, then the
// blocks only --all shows. JSON holds the headers and tables in full already:
// the full forms' JSON overloads write what the default ones do.
void dos_header_in_full(const PeImage& image, TextSink& out);
void dos_header_in_full(const PeImage& image, JsonSink& out);
void file_header_in_full(const PeImage& image, TextSink& out);
void file_header_in_full(const PeImage& image, JsonSink& out);
void optional_header_in_full(const PeImage& image, TextSink& out);
void optional_header_in_full(const PeImage& image, JsonSink& out);
// The 16 entries with the section that holds each: after the section table is read.
void data_directories(const PeImage& image, TextSink& out);
void data_directories(const PeImage& image, JsonSink& out);
void sections_in_full(const PeImage& image, TextSink& out);
void sections_in_full(const PeImage& image, JsonSink& out);
void imports_in_full(const PeImage& image, TextSink& out);
inline void imports_in_full(const PeImage& image, JsonSink& out) { imports(image, out); }
void exports_in_full(const PeImage& image, TextSink& out);
inline void exports_in_full(const PeImage& image, JsonSink& out) { exports(image, out); }
void bound_imports(const PeImage& image, TextSink& out);
void bound_imports(const PeImage& image, JsonSink& out);
void delay_imports(const PeImage& image, TextSink& out);
void delay_imports(const PeImage& image, JsonSink& out);
void debug_directory(const PeImage& image, TextSink& out);
void debug_directory(const PeImage& image, JsonSink& out);
void tls_directory(const PeImage& image, TextSink& out);
void tls_directory(const PeImage& image, JsonSink& out);
void load_config(const PeImage& image, TextSink& out);
void load_config(const PeImage& image, JsonSink& out);
void relocations(const PeImage& image, TextSink& out);
void relocations(const PeImage& image, JsonSink& out);
void exception_directory(const PeImage& image, TextSink& out);
void exception_directory(const PeImage& image, JsonSink& out);
void resources(const PeImage& image, TextSink& out);
void resources(const PeImage& image, JsonSink& out);
void clr_header(const PeImage& image, TextSink& out);
void clr_header(const PeImage& image, JsonSink& out);
void certificates(const PeImage& image, TextSink& out);
void certificates(const PeImage& image, JsonSink& out);
void rich_header(const PeImage& image, TextSink& out);
void rich_header(const PeImage& image, JsonSink& out);
// The COFF symbol table that PointerToSymbolTable points at, with its
// auxiliary records, and where its string table lies.
void coff_symbols(const PeImage& image, TextSink& out);
void coff_symbols(const PeImage& image, JsonSink& out);
void overlay(const PeImage& image, TextSink& out);
void overlay(const PeImage& image, JsonSink& out);
void warnings(const PeImage& image, TextSink& out);
void warnings(const PeImage& image, JsonSink& out);

// The blocks that read the whole file, last of all. The import hash reads
// the import table only where the image is mapped (never in a summary).
// `shared`, when given, receives the Authenticode digests the signatures
// block then checks.
void hashes(const PeImage& image, ImageDigests* shared, TextSink& out);
void hashes(const PeImage& image, ImageDigests* shared, JsonSink& out);
// With `trust`, each signer's chain checked against those roots.
void signatures(const PeImage& image, ImageDigests& digests, const TrustRoots* trust, TextSink& out);
void signatures(const PeImage& image, ImageDigests& digests, const TrustRoots* trust, JsonSink& out);

// --checks, after everything else: every check's verdict and evidence.
// Yields the checks of `required` that fail.
CheckSet checks(const PeImage& image, ImageDigests& digests, CheckSet required, TextSink& out);
CheckSet checks(const PeImage& image, ImageDigests& digests, CheckSet required, JsonSink& out);

}  // namespace quillon
