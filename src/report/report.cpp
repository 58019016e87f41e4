#include "report/report.h"

#include "report/block_order.h"

namespace quillon {

void print_report(const ImageBuffer& image, TextSink& out, ReportScope scope, RvaMap::Strategy mapping) {
    report_blocks(image, scope, mapping, out);
}

void write_json_report(const ImageBuffer& image, JsonSink& out, ReportScope scope, RvaMap::Strategy mapping) {
    scope.all = true;
    report_blocks(image, scope, mapping, out);
}

}  // namespace quillon
