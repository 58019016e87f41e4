/*
 * Picks, by file kind, the blocks of a COFF file that is not an image and runs them in a fixed
 * order: header, sections, symbols. One template serves both sinks, so the text and JSON reports
 * take the same path and overloads choose the form. Each block is announced to the sink before it
 * is read, so that a JSON error can name where reading stopped.
 */
#include "report/object_report.h"

#include "pe/coff_object.h"
#include "report/demangle.h"
#include "report/object_blocks.h"

namespace quillon {
namespace {

template <typename Sink>
void object_blocks(const ImageBuffer& file, FileKind kind, const ReportScope& scope, Sink& out) {
    using enum Block;
    // A named local, so that it lives until the function returns and spans every block below.
    const DemangleCharge demangling(out, file, scope.demangle);
    switch (kind) {
        case FileKind::Object:
        case FileKind::BigObject: {
            out.reading("file_header");
            // Built even when the header is not shown, since the sections and symbols come from it
            // too.
            const CoffObject object(file, kind);
            if (scope.shows(FileHeader)) object_header(object, out);
            out.reading("sections");
            if (scope.shows(Sections)) object_sections(object, scope.summary, out);
            // An object's symbols are what it is read for: shown by default,
            // but not in a summary, which has the headers and sections alone.
            out.reading("coff_symbol_table");
            if (scope.shows(CoffSymbolTable) && !scope.summary) coff_symbols(file, object.symbol_table(), out);
            return;
        }
        case FileKind::ImportObject:
            out.reading("import_object");
            if (scope.shows(FileHeader)) import_object(file, out);
            return;
        case FileKind::AnonymousObject:
        case FileKind::LlvmBitcode:
            out.reading("file_header");
            if (scope.shows(FileHeader)) opaque_object(file, kind, out);
            return;
        // These kinds write nothing; is_object_kind() leaves out the same three, and the two lists
        // must agree.
        case FileKind::Image:
        case FileKind::Archive:
        case FileKind::Unknown: return;
    }
}

}  // namespace

bool is_object_kind(FileKind kind) {
    return kind != FileKind::Image && kind != FileKind::Archive && kind != FileKind::Unknown;
}

void print_object_report(const ImageBuffer& file, FileKind kind, const ReportScope& scope, TextSink& out) {
    object_blocks(file, kind, scope, out);
}

void write_json_object_report(const ImageBuffer& file, FileKind kind, const ReportScope& scope, JsonSink& out) {
    out.key("file_kind").text(file_kind_name(kind));
    object_blocks(file, kind, scope, out);
}

}  // namespace quillon
