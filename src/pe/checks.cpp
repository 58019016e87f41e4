/*
 * Judges a decoded image against a fixed list of hardening checks and gives, for each, a verdict
 * and the text of the values behind it. run_checks() looks up the load configuration once, shares
 * it among the three checks that read it, and appends the results in CheckIndex order. A check is
 * known by its position from then on: the same number picks its definition, its result and its bit
 * in a CheckSet. parse_check_list() turns names into such bits, and failed_required() keeps those
 * whose result is a failure.
 */
#include "pe/checks.h"

#include <initializer_list>
#include <string_view>

#include "crypto/signature.h"
#include "image/byte_order.h"
#include "image/hex.h"
#include "image/pe_format.h"
#include "pe/debug_directory.h"
#include "pe/directory.h"
#include "pe/evidence_text.h"
#include "pe/load_config.h"
#include "pe/relocations.h"

namespace quillon {
namespace {

// Each value is at once a row of definitions, a position in the results of run_checks() and a bit
// number in a CheckSet, so a new check needs the same place in all of them. check_count must stay
// last, and below 32 for the shift in parse_check_list() to be valid.
enum CheckIndex : unsigned {
    aslr,
    high_entropy_va,
    image_base_above_4gib,
    nx,
    cfg,
    cet_shadow_stack,
    safeseh,
    stack_cookie,
    force_integrity,
    no_writable_executable_section,
    no_writable_shared_section,
    no_executable_import_section,
    signature_digests_match,
    signature_strong_digests,
    check_count,
};

// Rows follow CheckIndex. The array's size is fixed by check_count, so a forgotten row would still
// compile but leave a null name at the end. The rows marked false are left out of "default" and
// are reached by their own name or by "all".
constexpr CheckDefinition definitions[check_count] = {
    {"aslr", true},
    {"high_entropy_va", true},
    {"image_base_above_4gib", true},
    {"nx", true},
    {"cfg", true},
    {"cet_shadow_stack", false},
    {"safeseh", true},
    {"stack_cookie", true},
    {"force_integrity", false},
    {"no_writable_executable_section", true},
    {"no_writable_shared_section", true},
    {"no_executable_import_section", true},
    {"signature_digests_match", true},
    {"signature_strong_digests", true},
};

// IMAGE_FILE_HEADER.Characteristics
constexpr std::uint16_t RELOCS_STRIPPED = 0x0001;
constexpr std::uint16_t FILE_DLL = 0x2000;
// IMAGE_OPTIONAL_HEADER.DllCharacteristics
constexpr std::uint16_t HIGH_ENTROPY_VA = 0x0020;
constexpr std::uint16_t DYNAMIC_BASE = 0x0040;
constexpr std::uint16_t FORCE_INTEGRITY = 0x0080;
constexpr std::uint16_t NX_COMPAT = 0x0100;
constexpr std::uint16_t NO_SEH = 0x0400;
constexpr std::uint16_t GUARD_CF = 0x4000;
// Section characteristics
constexpr std::uint32_t MEM_SHARED = 0x10000000;
constexpr std::uint32_t MEM_EXECUTE = 0x20000000;
constexpr std::uint32_t MEM_WRITE = 0x80000000;
// Load configuration GuardFlags
constexpr std::uint32_t CF_INSTRUMENTED = 0x00000100;
// The extended DLL characteristics of the debug directory
constexpr std::uint32_t CET_COMPAT = 0x0001;
// Machines
constexpr std::uint16_t MACHINE_I386 = 0x014c;
constexpr std::uint16_t MACHINE_AMD64 = 0x8664;
// The stack cookie as the linker leaves it: the loader replaces exactly
// this value with a random one at load time, and keeps any other.
constexpr std::uint32_t default_cookie32 = 0xbb40e64e;
constexpr std::uint64_t default_cookie64 = 0x00002b992ddfa232;

CheckResult verdict(unsigned index, bool passes, std::string evidence) {
    return {definitions[index].name, passes ? CheckVerdict::pass : CheckVerdict::fail, std::move(evidence)};
}

// Neither a pass nor a failure: failed_required() looks for fail alone, so a required check that
// does not apply does not count against the image.
CheckResult not_applicable(unsigned index, std::string evidence) {
    return {definitions[index].name, CheckVerdict::not_applicable, std::move(evidence)};
}

// Words the evidence only; callers test the flag again for the verdict. Pass a single bit, because
// with several the text would say "has" as soon as one of them is set.
std::string dll_characteristics_text(const OptionalHeader& header, std::uint16_t flag, const char* name) {
    return joined({"DllCharacteristics ", hex_value(header.DllCharacteristics),
                   (header.DllCharacteristics & flag) ? " has " : " lacks ", name});
}

// The load configuration as its block reads it, or why there is none.
struct LoadConfigLookup {
    std::optional<LoadConfig> config;
    std::string absence;  // when there is none

    // Empty both when there is no load configuration and when the decoded values lack the name.
    // The checks therefore test config first, to tell a missing block from one that ends too
    // early.
    std::optional<std::uint64_t> field(std::string_view name) const {
        if (!config) return std::nullopt;
        for (const LoadConfigValue& v : config->values) {
            if (v.field->name == name) return v.value;
        }
        return std::nullopt;
    }
};

// The absence text is a fragment without a capital, because check_cfg() and check_safeseh() append
// it after ", but " or ", and ". check_stack_cookie() uses it as the whole evidence.
LoadConfigLookup find_load_config(const PeImage& image) {
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    if (where.place == DirectoryLocation::Place::Absent) return {std::nullopt, "no load configuration"};
    if (where.place == DirectoryLocation::Place::NotInSection) {
        return {std::nullopt, joined({"load configuration at RVA ", hex_value(where.rva), " is in no section"})};
    }
    return {decode_load_config(image.file(), where.offset, image.is_pe32_plus()), {}};
}

// Passes when three things hold, tested from the cheapest on: DYNAMIC_BASE is set, relocations
// were not stripped, and the relocation directory yields at least one block. The flag alone is not
// enough, since an image without relocations cannot be moved from its preferred base.
CheckResult check_aslr(const PeImage& image) {
    const OptionalHeader& header = image.optional_header();
    std::string evidence = dll_characteristics_text(header, DYNAMIC_BASE, "DYNAMIC_BASE");
    if (!(header.DllCharacteristics & DYNAMIC_BASE)) return verdict(aslr, false, std::move(evidence));
    if (image.file_header().Characteristics & RELOCS_STRIPPED) {
        return verdict(aslr, false,
                       joined({evidence, ", but Characteristics ", hex_value(image.file_header().Characteristics),
                               " has RELOCS_STRIPPED: the image cannot move"}));
    }
    // Relocations are what lets the loader move the image: one block shows
    // there are some, without walking them all.
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC);
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC);
    // The size is tested apart from the place, because a directory entry can point into a section
    // and still be empty. The evidence shows the raw entry, so that a zero RVA and a zero size can
    // be told apart.
    if (where.place != DirectoryLocation::Place::At || entry.Size == 0) {
        return verdict(aslr, false,
                       joined({evidence, ", but no base relocations (directory RVA ", hex_value(entry.VirtualAddress),
                               ", size ", hex_value(entry.Size), ")"}));
    }
    RelocationBlockCursor blocks(image.file(), where.offset, entry.Size);
    const std::optional<RelocationBlock> first = blocks.next();
    if (!first) {
        return verdict(
            aslr, false,
            joined({evidence, ", but the base relocation directory at RVA ", hex_value(where.rva), " holds no block"}));
    }
    return verdict(aslr, true,
                   joined({evidence, ", base relocations at RVA ", hex_value(where.rva), " (first block: page ",
                           hex_value(first->VirtualAddress), ", ", std::to_string(first->entry_count), " entries)"}));
}

// Rests on the flag alone; whether the image can move at all is left to check_aslr().
CheckResult check_high_entropy_va(const PeImage& image) {
    const OptionalHeader& header = image.optional_header();
    if (!header.is_pe32_plus) return not_applicable(high_entropy_va, "PE32: a 32-bit address space");
    return verdict(high_entropy_va, (header.DllCharacteristics & HIGH_ENTROPY_VA) != 0,
                   dll_characteristics_text(header, HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA"));
}

// Applies to PE32+ DLLs only. The PE32 test comes first, so a 32-bit DLL is reported by its
// address space and not by its DLL flag. As an example, ImageBase 0x180000000 passes and
// 0x10000000 fails.
CheckResult check_image_base(const PeImage& image) {
    const OptionalHeader& header = image.optional_header();
    if (!header.is_pe32_plus) return not_applicable(image_base_above_4gib, "PE32: a 32-bit address space");
    const std::uint16_t characteristics = image.file_header().Characteristics;
    if (!(characteristics & FILE_DLL)) {
        return not_applicable(image_base_above_4gib,
                              joined({"Characteristics ", hex_value(characteristics), " lacks DLL: not a DLL"}));
    }
    return verdict(image_base_above_4gib, header.ImageBase > 0xffffffffu,
                   joined({"ImageBase ", hex_value(header.ImageBase),
                           header.ImageBase > 0xffffffffu ? " is above 4 GiB" : " is below 4 GiB"}));
}

CheckResult check_nx(const PeImage& image) {
    const OptionalHeader& header = image.optional_header();
    return verdict(nx, (header.DllCharacteristics & NX_COMPAT) != 0,
                   dll_characteristics_text(header, NX_COMPAT, "NX_COMPAT"));
}

// The header flag is only a claim, so the load configuration has to back it: CF_INSTRUMENTED in
// GuardFlags, and a function table with a nonzero address and a nonzero count. Each earlier return
// names the first of these that is missing.
CheckResult check_cfg(const PeImage& image, const LoadConfigLookup& config) {
    const OptionalHeader& header = image.optional_header();
    std::string evidence = dll_characteristics_text(header, GUARD_CF, "GUARD_CF");
    if (!(header.DllCharacteristics & GUARD_CF)) return verdict(cfg, false, std::move(evidence));
    if (!config.config) return verdict(cfg, false, joined({evidence, ", but ", config.absence}));
    const std::optional<std::uint64_t> flags = config.field("GuardFlags");
    const std::optional<std::uint64_t> table = config.field("GuardCFFunctionTable");
    const std::optional<std::uint64_t> count = config.field("GuardCFFunctionCount");
    // All three are needed before any is dereferenced below. An older, shorter load configuration
    // can lack them, which counts as a failure and not as a check that does not apply.
    if (!flags || !table || !count) {
        return verdict(cfg, false,
                       joined({evidence, ", but the load configuration (Size ", hex_value(config.config->Size),
                               ") ends before its Guard fields"}));
    }
    evidence =
        joined({evidence, ", GuardFlags ", hex_value(*flags),
                (*flags & CF_INSTRUMENTED) ? " has CF_INSTRUMENTED" : " lacks CF_INSTRUMENTED",
                ", GuardCFFunctionTable ", hex_value(*table), ", GuardCFFunctionCount ", std::to_string(*count)});
    // GuardFlags 0x500 has the bit, as 0x500 & 0x100 is 0x100, but with a GuardCFFunctionCount of
    // 0 the check still fails.
    return verdict(cfg, (*flags & CF_INSTRUMENTED) && *table != 0 && *count != 0, std::move(evidence));
}

// The mark is not in the optional header but in a debug directory entry of its own type, so the
// entries are walked until one gives a value. The first such entry decides, and later ones are not
// looked at.
CheckResult check_cet(const PeImage& image) {
    const std::uint16_t machine = image.file_header().Machine;
    if (machine != MACHINE_I386 && machine != MACHINE_AMD64) {
        return not_applicable(cet_shadow_stack, joined({"Machine ", hex_value(machine), ": not x86 or x64"}));
    }
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_DEBUG);
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG);
    // No debug directory is a failure on x86 and x64, because the mark has nowhere else to be.
    if (where.place != DirectoryLocation::Place::At) {
        return verdict(cet_shadow_stack, false, "no debug directory, so no extended DLL characteristics");
    }
    DebugDirectoryCursor entries(image.file(), where.offset, entry.Size);
    while (const std::optional<DebugEntry> e = entries.next()) {
        if (e->Type != IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS) continue;
        const std::optional<std::uint32_t> value = decode_debug_payload(image.file(), *e).ex_dll_characteristics;
        // An entry of the right type whose payload gives no value is passed over, so a later one
        // can still decide. If none does, the walk ends in the failure below.
        if (!value) continue;
        return verdict(cet_shadow_stack, (*value & CET_COMPAT) != 0,
                       joined({"extended DLL characteristics ", hex_value(*value),
                               (*value & CET_COMPAT) ? " has CET_COMPAT" : " lacks CET_COMPAT"}));
    }
    return verdict(
        cet_shadow_stack, false,
        joined({"the debug directory at RVA ", hex_value(where.rva), " has no extended DLL characteristics entry"}));
}

// Only x86 keeps its exception handlers on the stack, where a table of permitted ones matters;
// other machines do not apply. On x86 either NO_SEH or a handler table is enough.
CheckResult check_safeseh(const PeImage& image, const LoadConfigLookup& config) {
    const std::uint16_t machine = image.file_header().Machine;
    if (machine != MACHINE_I386) {
        return not_applicable(safeseh, joined({"Machine ", hex_value(machine), ": table-based exception handling"}));
    }
    const OptionalHeader& header = image.optional_header();
    // Must come before the load configuration is consulted: an image that declares no handlers
    // needs no table, and would otherwise fail for lacking one.
    if (header.DllCharacteristics & NO_SEH) {
        return verdict(safeseh, true,
                       dll_characteristics_text(header, NO_SEH, "NO_SEH") + ": no exception handler at all");
    }
    std::string evidence = dll_characteristics_text(header, NO_SEH, "NO_SEH");
    if (!config.config) return verdict(safeseh, false, joined({evidence, ", and ", config.absence}));
    const std::optional<std::uint64_t> table = config.field("SEHandlerTable");
    const std::optional<std::uint64_t> count = config.field("SEHandlerCount");
    if (!table || !count) {
        return verdict(safeseh, false,
                       joined({evidence, ", and the load configuration (Size ", hex_value(config.config->Size),
                               ") ends before SEHandlerTable"}));
    }
    // The table's address decides the verdict, while the count is there for the reader of the
    // evidence.
    return verdict(
        safeseh, *table != 0,
        joined({evidence, ", SEHandlerTable ", hex_value(*table), ", SEHandlerCount ", std::to_string(*count)}));
}

// Follows the SecurityCookie address to the bytes in the file and compares them with the linker's
// default. The field is a virtual address, so it goes through ImageBase to an RVA, then to a
// section, then to a file offset. With ImageBase 0x140000000, cookie address 0x140003010 and a
// section at RVA 0x3000 with raw data at 0x1c00, the RVA is 0x3010 and the offset 0x1c10.
CheckResult check_stack_cookie(const PeImage& image, const LoadConfigLookup& config) {
    if (!config.config) return verdict(stack_cookie, false, config.absence);
    const std::optional<std::uint64_t> cookie = config.field("SecurityCookie");
    if (!cookie) {
        return verdict(
            stack_cookie, false,
            joined({"the load configuration (Size ", hex_value(config.config->Size), ") ends before SecurityCookie"}));
    }
    if (*cookie == 0) return verdict(stack_cookie, false, "SecurityCookie 0: no stack cookie");
    std::string evidence = joined({"SecurityCookie ", hex_value(*cookie)});
    // The cookie's value where the image holds it: the loader replaces the
    // linker's default, and leaves any other as a fixed, guessable cookie.
    const OptionalHeader& header = image.optional_header();
    const bool wide = header.is_pe32_plus;
    const std::uint32_t width = wide ? 8 : 4;
    // Wraps to a huge value when the cookie lies below ImageBase, so nothing may use it until the
    // comparison in the next statement has passed.
    const std::uint64_t rva = *cookie - header.ImageBase;
    // The upper limit matters because of the cast. An RVA of 0x100003000 would be cut to 0x3000
    // and find a section that does not hold the cookie.
    const std::optional<std::uint32_t> index = *cookie >= header.ImageBase && rva <= 0xffffffffu
                                                   ? image.sections().index_holding(static_cast<std::uint32_t>(rva))
                                                   : std::nullopt;
    if (!index) return verdict(stack_cookie, false, joined({evidence, " is in no section"}));
    const Section s = image.sections().at(*index);
    const std::uint64_t in_section = rva - s.VirtualAddress;
    const std::uint64_t offset = std::uint64_t{s.PointerToRawData} + in_section;
    // A section can be larger in memory than in the file, and a cookie in that tail has no bytes
    // to read. The whole width must fit: with SizeOfRawData 0x200, an 8-byte cookie at 0x1f8 ends
    // exactly at the limit, while one at 0x1fc is refused. The second test covers raw data that
    // the file itself cuts short. The sums are 64-bit, so they do not wrap.
    if (in_section + width > s.SizeOfRawData || offset + width > image.file().size()) {
        return verdict(stack_cookie, false,
                       joined({evidence, " in ", section_label(*index, s), " is past its data in the file"}));
    }
    const std::uint8_t* bytes = image.file().bytes(offset, width);
    // PE32 keeps a 4-byte cookie and PE32+ an 8-byte one. Width, load and expected value must all
    // follow the same choice.
    const std::uint64_t value = wide ? load_u64(bytes) : load_u32(bytes);
    const std::uint64_t expected = wide ? default_cookie64 : default_cookie32;
    evidence = joined({evidence, " in ", section_label(*index, s), " holds ", hex_value(value)});
    if (value != expected) {
        return verdict(stack_cookie, false,
                       joined({evidence, ", not the default ", hex_value(expected), " that the loader replaces"}));
    }
    return verdict(stack_cookie, true, joined({evidence, ", the default that the loader replaces"}));
}

CheckResult check_force_integrity(const PeImage& image) {
    const OptionalHeader& header = image.optional_header();
    return verdict(force_integrity, (header.DllCharacteristics & FORCE_INTEGRITY) != 0,
                   dll_characteristics_text(header, FORCE_INTEGRITY, "FORCE_INTEGRITY"));
}

// The sections whose characteristics have every bit of `flags`: the first
// named with its flags, and how many in all.
CheckResult check_sections(const PeImage& image, unsigned index, std::uint32_t flags, const char* what) {
    const SectionTable& sections = image.sections();
    std::string first;
    std::uint32_t found = 0;
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        const Section s = sections.at(i);
        // Every bit has to be present, not just one. For writable and executable the mask is
        // 0xa0000000: Characteristics 0xe0000020 match, while 0x60000020 leave only 0x20000000 and
        // do not.
        if ((s.Characteristics & flags) != flags) continue;
        // The increment runs for each match, but the text is built for the first alone, which
        // keeps the evidence short however many sections match.
        if (found++ == 0)
            first =
                joined({section_label(i, s), " is ", what, " (Characteristics ", hex_value(s.Characteristics), ")"});
    }
    // An image with no sections passes too, as nothing in it breaks the rule.
    if (found == 0) {
        return verdict(index, true, joined({"none of the ", std::to_string(sections.count), " sections is ", what}));
    }
    if (found > 1) first = joined({first, " (", std::to_string(found), " sections in all)"});
    return verdict(index, false, std::move(first));
}

// Finds the section through the section table and not through directory(), since it needs the
// section's characteristics and not a file offset. A directory that is missing or lies in no
// section has no characteristics to judge, so the check does not apply.
CheckResult check_import_section(const PeImage& image) {
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (entry.VirtualAddress == 0) return not_applicable(no_executable_import_section, "no import directory");
    const std::optional<std::uint32_t> index = image.sections().index_holding(entry.VirtualAddress);
    if (!index) {
        return not_applicable(
            no_executable_import_section,
            joined({"the import directory at RVA ", hex_value(entry.VirtualAddress), " is in no section"}));
    }
    const Section s = image.sections().at(*index);
    const bool executable = (s.Characteristics & MEM_EXECUTE) != 0;
    return verdict(no_executable_import_section, !executable,
                   joined({"the import directory at RVA ", hex_value(entry.VirtualAddress), " is in ",
                           section_label(*index, s), ", Characteristics ", hex_value(s.Characteristics),
                           executable ? " (executable)" : " (not executable)"}));
}

// What the signatures of the certificate table sign with, and whether each
// digest matches the image's.
class SignatureSurvey : public SignatureVisitor {
public:
    // Keeps a reference, so the digests must outlive the survey. One survey serves the whole
    // table, and its counts and lists build up from entry to entry.
    explicit SignatureSurvey(ImageDigests& digests) : digests_(digests) {}

    // Counts nested signatures and unreadable ones as well, so it can be larger than the number of
    // table entries.
    std::uint32_t signatures = 0;
    std::uint32_t strong = 0;  // signed with a SHA-2 digest
    std::string mismatches;    // "Signature 0 (SHA-1) does not match", ...
    std::string algorithms;    // "SHA-256, SHA-1"
    std::string label;         // of the entry being walked

    // Gathers everything the two signature checks need from one signature. A nested one shares the
    // label of its entry and is told apart by its level, as in "entry [0] (nested, level 1)".
    void begin(const SignedData& d, int level) override {
        const std::string here = level == 0 ? label : joined({label, " (nested, level ", std::to_string(level), ")"});
        ++signatures;
        // An unreadable signature is already counted and goes into mismatches, so it fails the
        // digest check. It adds nothing to algorithms or strong.
        if (!d.error().empty() || d.digest_algorithm_oid().empty()) {
            note(mismatches, joined({here, " cannot be read"}));
            return;
        }
        const char* named = digest_oid_name(d.digest_algorithm_oid());
        // An algorithm without a known name is shown by its OID, so the evidence still tells what
        // was used. It never counts as strong.
        const std::string name = named ? named : d.digest_algorithm_oid();
        note(algorithms, name);
        // Can be empty for a digest that has a name but no DigestAlgorithm. An empty optional is
        // unequal to both values compared below, so such a digest counts as strong.
        const std::optional<DigestAlgorithm> algorithm = digest_algorithm_of(d.digest_algorithm_oid());
        // SHA-256, SHA-384, SHA-512: a named digest that is neither MD5 nor SHA-1.
        if (named != nullptr && algorithm != DigestAlgorithm::md5 && algorithm != DigestAlgorithm::sha1) ++strong;
        const DigestComparison comparison = compare_digest(d, digests_);
        if (comparison.check == DigestCheck::differs) {
            note(mismatches, joined({here, " (", name, ") does not match"}));
        } else if (comparison.check == DigestCheck::not_computed) {
            note(mismatches, joined({here, " (", name, ") is not computed"}));
        }
    }
    // begin() takes all that the survey needs, so the other callbacks record nothing.
    void signer(const SignerDetails&) override {}
    bool certificates() override { return false; }
    void certificate(const CertificateDetails&) override {}
    void end(bool) override {}

    // Static and public because check_signatures() also uses it, for entries that hold no
    // signature to walk and so never reach begin().
    static void note(std::string& list, std::string_view item) {
        if (!list.empty()) list += ", ";
        list += item;
    }

private:
    ImageDigests& digests_;
};

// Every path has to append exactly two results, signature_digests_match and then
// signature_strong_digests. One more or one fewer would break the match between positions and
// check_definitions().
void check_signatures(const PeImage& image, ImageDigests& digests, std::vector<CheckResult>& results) {
    const DataDirectoryEntry& table = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_SECURITY);
    if (table.VirtualAddress == 0 || table.Size == 0) {
        results.push_back(not_applicable(signature_digests_match, "no certificate table: not signed"));
        results.push_back(not_applicable(signature_strong_digests, "no certificate table: not signed"));
        return;
    }
    SignatureSurvey survey(digests);
    // For this directory alone VirtualAddress is a file offset, so it goes to the cursor as it is,
    // without the RVA mapping used for the others.
    SignatureCursor entries(image.file(), table.VirtualAddress, table.Size);
    std::uint32_t index = 0;
    while (const std::optional<SignatureEntry> e = entries.next()) {
        // Set before the walk, because begin() reads it. The index rises for every entry,
        // including those that are not signatures, so labels follow the table's own order.
        survey.label = joined({"entry [", std::to_string(index++), "]"});
        if (e->runs_past_table) {
            SignatureSurvey::note(survey.mismatches, joined({survey.label, " is not a whole entry in the table"}));
        } else if (!e->signed_data) {
            SignatureSurvey::note(survey.mismatches, joined({survey.label, " is not a signature"}));
        } else {
            walk_signature(*e->signed_data, survey);
        }
    }
    const std::string counted =
        joined({std::to_string(survey.signatures), survey.signatures == 1 ? " signature" : " signatures"});
    // Tells a table that gave nothing from one whose entries were all unusable. The latter has
    // notes and falls to the last branch, as in "0 signatures: entry [0] is not a signature".
    if (survey.signatures == 0 && survey.mismatches.empty()) {
        results.push_back(verdict(signature_digests_match, false, "the certificate table holds no signature"));
    } else if (survey.mismatches.empty()) {
        results.push_back(verdict(signature_digests_match, true, joined({counted, ", every digest matches"})));
    } else {
        results.push_back(verdict(signature_digests_match, false, joined({counted, ": ", survey.mismatches})));
    }
    if (survey.signatures == 0) {
        results.push_back(verdict(signature_strong_digests, false, "the certificate table holds no signature"));
        return;
    }
    const std::string used =
        joined({counted, " signed with ", survey.algorithms.empty() ? "nothing read" : survey.algorithms});
    // One strong signature is enough. A file signed with SHA-1 that carries a nested SHA-256
    // signature passes, and the evidence lists both algorithms.
    results.push_back(verdict(signature_strong_digests, survey.strong != 0,
                              survey.strong != 0 ? used : joined({used, ": MD5 or SHA-1 alone"})));
}

}  // namespace

// The span stays valid for the whole run, as the table behind it has static storage.
std::span<const CheckDefinition> check_definitions() { return definitions; }

// Relies on results being in check order, since bit i is matched with results[i]. With required
// 0b1001 (aslr and nx) and only nx failing, the answer is 0b1000; a failure outside required is
// ignored.
CheckSet failed_required(const std::vector<CheckResult>& results, CheckSet required) {
    CheckSet failed = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (((required >> i) & 1u) && results[i].verdict == CheckVerdict::fail) failed |= CheckSet{1} << i;
    }
    return failed;
}

// Takes one name per turn and merges its bits, so repeats and overlaps do no harm.
// "default,cet_shadow_stack" gives 0x3edf | 0x20, which is 0x3eff. One bad name rejects the whole
// list.
std::optional<CheckSet> parse_check_list(std::string_view list) {
    CheckSet set = 0;
    while (true) {
        const std::size_t comma = list.find(',');
        // Without a comma the position is npos, and substr() then takes all that is left, which is
        // the last name.
        const std::string_view name = list.substr(0, comma);
        if (name == "all") {
            // With 14 checks this is 0x4000 - 1 = 0x3fff, one bit for each.
            set |= (CheckSet{1} << check_count) - 1;
        } else if (name == "default") {
            for (unsigned i = 0; i < check_count; ++i) {
                if (definitions[i].in_default) set |= CheckSet{1} << i;
            }
        } else {
            unsigned i = 0;
            while (i < check_count && name != definitions[i].name) ++i;
            if (i == check_count) return std::nullopt;  // unknown, or empty
            set |= CheckSet{1} << i;
        }
        // Tested after the name is handled, so the last one is not lost. A trailing comma leads to
        // one more turn with an empty name, so "aslr," is refused.
        if (comma == std::string_view::npos) return set;
        list.remove_prefix(comma + 1);
    }
}

// The order of the calls is the order of CheckIndex and must stay so, because callers find a
// result by position. Checks that do not apply still append a result, to keep the later ones in
// place.
std::vector<CheckResult> run_checks(const PeImage& image, ImageDigests& digests) {
    const LoadConfigLookup config = find_load_config(image);
    std::vector<CheckResult> results;
    results.reserve(check_count);
    results.push_back(check_aslr(image));
    results.push_back(check_high_entropy_va(image));
    results.push_back(check_image_base(image));
    results.push_back(check_nx(image));
    results.push_back(check_cfg(image, config));
    results.push_back(check_cet(image));
    results.push_back(check_safeseh(image, config));
    results.push_back(check_stack_cookie(image, config));
    results.push_back(check_force_integrity(image));
    results.push_back(
        check_sections(image, no_writable_executable_section, MEM_WRITE | MEM_EXECUTE, "writable and executable"));
    results.push_back(check_sections(image, no_writable_shared_section, MEM_WRITE | MEM_SHARED, "writable and shared"));
    results.push_back(check_import_section(image));
    // Appends the last two results itself, as one walk over the signatures answers both checks.
    check_signatures(image, digests, results);
    return results;
}

const char* verdict_name(CheckVerdict verdict) {
    switch (verdict) {
        case CheckVerdict::pass: return "pass";
        case CheckVerdict::fail: return "fail";
        case CheckVerdict::not_applicable: return "not_applicable";
    }
    // Reached only by a value outside the enumerators, so that the function returns a usable
    // string in every case.
    return "not_applicable";
}

}  // namespace quillon
