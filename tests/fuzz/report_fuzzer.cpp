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
#include "report/demangle.h"
#include "support/report_capture.h"

namespace {

// The work of one report on its meter must stay within a few times the
// file and what the report printed: an input that makes a decoder revisit
// the file out of proportion (a long record that many entries point at) is a
// finding, like a crash. Honest images read under 6 times their size for the
// whole report with every option, far inside this bound, which is itself far
// inside the program's read budget. With --demangle each name demangled is
// charged to the same meter, and many names that cost more than the file's
// budget stop the report as they stop the program: such a report runs on a
// copy of its own with the program's budget, and may pass the narrow bound
// by that budget and the one charge that passed it.
void check_reads(std::uint64_t reads, std::uint64_t size, std::uint64_t output, bool demangled) {
    const std::uint64_t last_charge = quillon::demangle_byte_weight * (quillon::microsoft_depth_room + 1) *
                                      (quillon::demangle_input_room + quillon::demangle_work_room);
    const std::uint64_t bound =
        16 * 1024 * 1024 + 64 * size + 16 * output + (demangled ? quillon::read_budget(size) + last_charge : 0);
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
    // For a report with --demangle: a copy with the program's budget.
    const auto with_budget = [&] { return quillon::ImageBuffer::copy_of(data, size); };
    if (quillon::file_kind(image) == quillon::FileKind::Archive) {
        // An archive: its blocks and each member's reports, bounded as one
        // file, without and with --demangle.
        const testpe::CapturedReport archive = testpe::capture_archive(image);
        check_reads(archive.reads, size, archive.text.size(), false);
        const testpe::CapturedReport demangled = testpe::capture_archive(with_budget(), true);
        check_reads(demangled.reads, size, demangled.text.size(), true);
        return 0;
    }
    for (const bool summary : {false, true}) {
        for (const bool color : {false, true}) {
            // With --all, --signatures and --checks: the default report is the
            // start of that one. And --hashes, which reads the whole input, in
            // one colour mode only, and --demangle in the other.
            const auto report = [&](RvaMap::Strategy mapping) {
                if (!color)
                    return testpe::capture_report(image, summary, color, mapping, true, true, true, true, false);
                return testpe::capture_report(with_budget(), summary, color, mapping, true, false, true, true, true);
            };
            const testpe::CapturedReport scanned = report(RvaMap::Strategy::Scan);
            const testpe::CapturedReport indexed = report(RvaMap::Strategy::Indexed);
            check_reads(scanned.reads, size, scanned.text.size(), color);
            check_reads(indexed.reads, size, indexed.text.size(), color);
            // Where the budget stops them, the two mappings, which read
            // different amounts, may stop at different lines.
            const auto at_budget = [](const testpe::CapturedReport& r) {
                return r.failure && r.failure->kind == quillon::Failure::ReadBudget;
            };
            if (at_budget(scanned) || at_budget(indexed)) continue;
            if (scanned.text != indexed.text) __builtin_trap();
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
        const auto json_report = [&](RvaMap::Strategy mapping, std::uint64_t* json_reads) {
            if (summary) return testpe::capture_json(image, summary, mapping, true, true, json_reads, true, false);
            return testpe::capture_json(with_budget(), summary, mapping, true, true, json_reads, true, true);
        };
        const std::string json = json_report(RvaMap::Strategy::Scan, &reads);
        check_reads(reads, size, json.size(), !summary);
        const std::string indexed = json_report(RvaMap::Strategy::Indexed, nullptr);
        const bool at_budget =
            json.find("\"read_budget\"") != std::string::npos || indexed.find("\"read_budget\"") != std::string::npos;
        if (json != indexed && !at_budget) __builtin_trap();
        if (json.empty() || json.back() != '\n' || json.find('\n') != json.size() - 1) __builtin_trap();
        rapidjson::Document document;
        document.Parse(json.data(), json.size() - 1);
        if (document.HasParseError() || !document.IsObject()) __builtin_trap();
    }
    // --oneline: its own walks (the counts), and always exactly one line.
    const testpe::CapturedReport line = testpe::capture_oneline(image);
    check_reads(line.reads, size, line.text.size(), false);
    if (line.text.empty() || line.text.find('\n') != line.text.size() - 1) __builtin_trap();
    return 0;
}
