#include "report/report.h"

#include "pe/file_kind.h"
#include "report/block_order.h"
#include "report/object_report.h"

namespace quillon {

CheckSet print_report(const ImageBuffer& image, TextSink& out, ReportScope scope, RvaMap::Strategy mapping) {
    if (const FileKind kind = file_kind(image); is_object_kind(kind)) {
        print_object_report(image, kind, scope, out);
        return 0;
    }
    return report_blocks(image, scope, mapping, out);
}

CheckSet write_json_report(const ImageBuffer& image, JsonSink& out, ReportScope scope, RvaMap::Strategy mapping) {
    if (const FileKind kind = file_kind(image); is_object_kind(kind)) {
        write_json_object_report(image, kind, scope, out);
        return 0;
    }
    // Every block but the COFF symbol table, which only --all or --only asks
    // for: tens of thousands of records in a mingw or Wine image, more than
    // ten times the rest of the report.
    if (!scope.all && scope.only == 0) scope.only = every_block & ~block_bit(Block::CoffSymbolTable);
    scope.all = true;
    return report_blocks(image, scope, mapping, out);
}

}  // namespace quillon
