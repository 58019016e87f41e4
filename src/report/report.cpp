#include "report/report.h"

#include "report/block_order.h"

namespace quillon {

CheckSet print_report(const ImageBuffer& image, TextSink& out, ReportScope scope, RvaMap::Strategy mapping) {
    return report_blocks(image, scope, mapping, out);
}

CheckSet write_json_report(const ImageBuffer& image, JsonSink& out, ReportScope scope, RvaMap::Strategy mapping) {
    scope.all = true;
    return report_blocks(image, scope, mapping, out);
}

}  // namespace quillon
