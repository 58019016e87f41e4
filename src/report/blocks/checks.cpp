/*
 * Runs the checks on an image and reports each verdict with its evidence, as text or JSON. Both
 * overloads pass the results of run_checks to failed_required and return the set it gives, so the
 * caller can act on it. Bit i of a CheckSet stands for results[i], so the order of the results
 * must agree with the bits the caller sets.
 */
#include "report/blocks.h"

#include <string>

#include "pe/checks.h"

namespace quillon {
namespace {

// With required = 0b101, index 2 gives true and index 1 gives false. The index must be below the
// bit width of CheckSet, or the shift is undefined.
bool is_required(CheckSet required, std::size_t index) { return (required >> index) & 1u; }

}  // namespace

CheckSet checks(const PeImage& image, ImageDigests& digests, CheckSet required, TextSink& out) {
    const std::vector<CheckResult> results = run_checks(image, digests);
    out.styled(Style::Heading, "Checks")
        .text(" (each from the fields it names; checks that need the program database are not made)")
        .end_line();
    for (const CheckResult& result : results) {
        const std::string_view name = result.name;
        // Pads the name to 31 columns: 10 characters get 21 spaces. A name of 31 or more gets one
        // space, since the unsigned subtraction would wrap.
        out.text("  ").text(name).text(std::string(name.size() < 31 ? 31 - name.size() : 1, ' '));
        switch (result.verdict) {
            // Four letters plus ten spaces equal the 14 characters of "not applicable", which
            // keeps the evidence column straight.
            case CheckVerdict::pass: out.styled(Style::Decoded, "pass").text("          "); break;
            case CheckVerdict::fail: out.styled(Style::Heading, "fail").text("          "); break;
            case CheckVerdict::not_applicable: out.styled(Style::Minor, "not applicable"); break;
        }
        out.text("  ").name(result.evidence).end_line();
    }
    const CheckSet failed = failed_required(results, required);
    if (required != 0) {
        out.text("  required: ");
        if (failed == 0) {
            out.text("every one passes or does not apply");
        } else {
            const char* separator = "";
            for (std::size_t i = 0; i < results.size(); ++i) {
                if (!is_required(failed, i)) continue;
                out.text(separator).text(results[i].name);
                separator = ", ";
            }
            // Clearing the lowest set bit leaves something only when two or more checks failed:
            // 0b0110 becomes 0b0100 and reads "fail", while 0b0100 becomes 0 and reads "fails".
            out.text(failed & (failed - 1) ? " fail" : " fails");
        }
        out.end_line();
    }
    return failed;
}

CheckSet checks(const PeImage& image, ImageDigests& digests, CheckSet required, JsonSink& out) {
    const std::vector<CheckResult> results = run_checks(image, digests);
    const CheckSet failed = failed_required(results, required);
    out.key("checks").begin_object();
    out.key("requirements_met").boolean(failed == 0);
    out.key("results").begin_array();
    for (std::size_t i = 0; i < results.size(); ++i) {
        out.begin_object();
        out.key("name").text(results[i].name);
        out.key("verdict").text(verdict_name(results[i].verdict));
        out.key("evidence").name(results[i].evidence);
        out.key("required").boolean(is_required(required, i));
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return failed;
}

}  // namespace quillon
