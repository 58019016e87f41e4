// libFuzzer target: the whole report of an image held in memory, with every
// table in full, the --hashes block and the signatures, in every
// combination of the options that change what is read or written, through
// both ways of mapping addresses, which must agree to the byte; and its JSON,
// which must be one line of valid JSON, also the same through both mappings.
#include <cstddef>
#include <cstdint>

#include <rapidjson/document.h>

#include "support/report_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillon::RvaMap;
    // An exact-size copy, so any read past the end of the file is caught.
    const quillon::ImageBuffer image = quillon::ImageBuffer::copy_of(data, size);
    for (const bool summary : {false, true}) {
        for (const bool color : {false, true}) {
            // With --all and --signatures: the default report is the start of
            // that one. And --hashes, which reads the whole input, in one
            // colour mode only.
            const testpe::CapturedReport scanned =
                testpe::capture_report(image, summary, color, RvaMap::Strategy::Scan, true, !color, true);
            const testpe::CapturedReport indexed =
                testpe::capture_report(image, summary, color, RvaMap::Strategy::Indexed, true, !color, true);
            if (scanned.text != indexed.text) __builtin_trap();
            if (scanned.failure.has_value() != indexed.failure.has_value()) __builtin_trap();
            if (scanned.failure &&
                (scanned.failure->kind != indexed.failure->kind || scanned.failure->value != indexed.failure->value)) {
                __builtin_trap();
            }
        }
    }
    for (const bool summary : {false, true}) {
        const std::string json = testpe::capture_json(image, summary, RvaMap::Strategy::Scan, true, true);
        if (json != testpe::capture_json(image, summary, RvaMap::Strategy::Indexed, true, true)) __builtin_trap();
        if (json.empty() || json.back() != '\n' || json.find('\n') != json.size() - 1) __builtin_trap();
        rapidjson::Document document;
        document.Parse(json.data(), json.size() - 1);
        if (document.HasParseError() || !document.IsObject()) __builtin_trap();
    }
    return 0;
}
