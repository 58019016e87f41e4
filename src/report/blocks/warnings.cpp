/*
 * Lists the findings of find_warnings for an image, as text lines or as JSON objects with a name
 * and its evidence.
 */
#include "report/blocks.h"

#include "pe/findings.h"

namespace quillon {

void warnings(const PeImage& image, TextSink& out) {
    const std::vector<Finding> findings = find_warnings(image);
    if (findings.empty()) {
        out.text("Warnings: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Warnings").end_line();
    for (const Finding& finding : findings) {
        out.text("  ").styled(Style::Decoded, finding.name).text(": ").name(finding.evidence).end_line();
    }
}

void warnings(const PeImage& image, JsonSink& out) {
    // With no findings the array is still written, empty, where the text report says (none).
    out.key("warnings").begin_array();
    for (const Finding& finding : find_warnings(image)) {
        out.begin_object().key("name").text(finding.name).key("evidence").name(finding.evidence).end_object();
    }
    out.end_array();
}

}  // namespace quillon
