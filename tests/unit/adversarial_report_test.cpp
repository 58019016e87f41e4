// The report of an image with many sections and large tables is the same
// whether addresses are mapped by scanning the section table or by the index.
#include <gtest/gtest.h>

#include "support/adversarial.h"
#include "support/report_capture.h"

namespace quillon {
namespace {

std::string report_of(const ImageBuffer& image, RvaMap::Strategy mapping) {
    const testpe::CapturedReport report = testpe::capture_report(image, false, false, mapping);
    EXPECT_FALSE(report.failure.has_value());
    return report.text;
}

TEST(AdversarialReport, SameWithEitherMapping) {
    for (const bool pe32_plus : {true, false}) {
        testpe::AdversarialSpec spec;
        spec.pe32_plus = pe32_plus;
        spec.sections = 3000;
        spec.imports = 2500;
        spec.exports = 700;
        spec.section_data = 5000;
        spec.overlay = 100;
        const testpe::Bytes bytes = testpe::adversarial_image(spec).build();
        const ImageBuffer image = ImageBuffer::copy_of(bytes.data().data(), bytes.size());

        const std::string scanned = report_of(image, RvaMap::Strategy::Scan);
        const std::string indexed = report_of(image, RvaMap::Strategy::Indexed);
        EXPECT_EQ(indexed, scanned);
        // And the report is complete: every import and export has its line.
        EXPECT_NE(scanned.find("\n  lib00002.dll\n"), std::string::npos);
        EXPECT_NE(scanned.find("\n      import_0002499\n"), std::string::npos);
        EXPECT_NE(scanned.find("\n  [ 700] export_0000699\n"), std::string::npos);
        EXPECT_NE(scanned.find("Exports (700 by name, 700 by ordinal)"), std::string::npos);
    }
}

}  // namespace
}  // namespace quillon
