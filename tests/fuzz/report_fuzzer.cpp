// libFuzzer target: the whole report of an image held in memory, with every
// table in full, the --hashes block and the signatures, in every
// combination of the options that change what is read or written (and
// --demangle, which changes what names are written), through
// both ways of mapping addresses, which must agree to the byte; and its JSON,
// which must be one line of valid JSON, also the same through both mappings;
// and its --oneline line, always exactly one. An archive's members are
// reported each as a file of its own, all bounded as one.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <rapidjson/document.h>

#include "pe/file_kind.h"
#include "support/report_capture.h"

namespace {

// The work of one report, in bytes the decoders read, must stay within a few
// times the file and what the report printed: an input that makes a decoder
// revisit the file out of proportion (a long record that many entries point
// at) is a finding, like a crash. Honest images read under 6 times their size
// for the whole report with every option, far inside this bound, which is
// itself far inside the program's read budget.
void check_reads(std::uint64_t reads, std::uint64_t size, std::uint64_t output) {
    const std::uint64_t bound = 16 * 1024 * 1024 + 64 * size + 16 * output;
    if (reads > bound) {
        std::fprintf(stderr, "read %llu bytes of a %llu-byte input for %llu bytes of report (bound %llu)\n",
                     static_cast<unsigned long long>(reads), static_cast<unsigned long long>(size),
                     static_cast<unsigned long long>(output), static_cast<unsigned long long>(bound));
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillon::RvaMap;
    // An exact-size copy, so any read past the end of the file is caught. Its
    // read budget is the bound above, checked for each report in turn.
    quillon::ImageBuffer image = quillon::ImageBuffer::copy_of(data, size);
    image.set_read_budget(UINT64_MAX);
    if (quillon::file_kind(image) == quillon::FileKind::Archive) {
        // An archive: its blocks and each member's reports, bounded as one file.
        const testpe::CapturedReport archive = testpe::capture_archive(image);
        check_reads(archive.reads, size, archive.text.size());
        return 0;
    }
    for (const bool summary : {false, true}) {
        for (const bool color : {false, true}) {
            // With --all, --signatures and --checks: the default report is the
            // start of that one. And --hashes, which reads the whole input, in
            // one colour mode only, and --demangle in the other.
            const testpe::CapturedReport scanned =
                testpe::capture_report(image, summary, color, RvaMap::Strategy::Scan, true, !color, true, true, color);
            const testpe::CapturedReport indexed = testpe::capture_report(
                image, summary, color, RvaMap::Strategy::Indexed, true, !color, true, true, color);
            if (scanned.text != indexed.text) __builtin_trap();
            check_reads(scanned.reads, size, scanned.text.size());
            check_reads(indexed.reads, size, indexed.text.size());
            if (scanned.failure.has_value() != indexed.failure.has_value()) __builtin_trap();
            if (scanned.failure &&
                (scanned.failure->kind != indexed.failure->kind || scanned.failure->value != indexed.failure->value)) {
                __builtin_trap();
            }
        }
    }
    for (const bool summary : {false, true}) {
        std::uint64_t reads = 0;
        // With --demangle in one of the two.
        const std::string json =
            testpe::capture_json(image, summary, RvaMap::Strategy::Scan, true, true, &reads, true, !summary);
        check_reads(reads, size, json.size());
        if (json !=
            testpe::capture_json(image, summary, RvaMap::Strategy::Indexed, true, true, nullptr, true, !summary)) {
            __builtin_trap();
        }
        if (json.empty() || json.back() != '\n' || json.find('\n') != json.size() - 1) __builtin_trap();
        rapidjson::Document document;
        document.Parse(json.data(), json.size() - 1);
        if (document.HasParseError() || !document.IsObject()) __builtin_trap();
    }
    // --oneline: its own walks (the counts), and always exactly one line.
    const testpe::CapturedReport line = testpe::capture_oneline(image);
    check_reads(line.reads, size, line.text.size());
    if (line.text.empty() || line.text.find('\n') != line.text.size() - 1) __builtin_trap();
    return 0;
}
