// Hardening checks: for each mitigation a release is expected to keep, a
// verdict and the field and value that decided it. Every verdict is taken
// from what the decoders read (headers, sections, load configuration, debug
// directory, relocations, signatures), never from a parser of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/pe_image.h"
#include "pe/signatures.h"

namespace quillon {

enum class CheckVerdict { pass, fail, not_applicable };

struct CheckDefinition {
    const char* name;  // stable: what --require and JSON name it by
    bool in_default;   // a member of the set named "default"
};

// Every check, in the order the block shows them.
std::span<const CheckDefinition> check_definitions();

// A set of checks: bit i for check_definitions()[i].
using CheckSet = std::uint32_t;

// The set a --require list names: check names and set names ("default",
// "all") separated by commas. Nothing when a name is unknown or empty.
std::optional<CheckSet> parse_check_list(std::string_view list);

struct CheckResult {
    const char* name;
    CheckVerdict verdict = CheckVerdict::not_applicable;
    std::string evidence;  // raw: it can hold a section's name
};

// The verdict of every check, in the order of check_definitions(). The
// image must be mapped. The signature checks compute the Authenticode
// digests through `digests` (shared with the signatures block).
std::vector<CheckResult> run_checks(const PeImage& image, ImageDigests& digests);

const char* verdict_name(CheckVerdict verdict);

// The checks of `required` that fail among `results` (in the order of
// check_definitions()), as a set.
CheckSet failed_required(const std::vector<CheckResult>& results,
                         CheckSet required);  // "pass", "fail", "not_applicable"

}  // namespace quillon
