/*
 * Writes one line of tab-separated columns for a file: its path, a fixed set of columns, then
 * those asked for by the scope, in the order hashes, signatures, checks. write_oneline() passes
 * object kinds to write_object_line() and reads the rest as images; both must add the same columns
 * in the same order, or a column would change its meaning from line to line. Columns are gathered
 * first and written last, so a read that throws leaves no partial line before
 * write_oneline_failure() reports the file.
 */
#include "report/oneline.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "crypto/digest.h"
#include "image/field.h"
#include "image/hex.h"
#include "image/pe_format.h"
#include "pe/coff_object.h"
#include "pe/exports.h"
#include "pe/file_kind.h"
#include "pe/findings.h"
#include "pe/hashes.h"
#include "pe/import_object.h"
#include "pe/imports.h"
#include "pe/overlay.h"
#include "pe/pe_image.h"
#include "report/escape.h"
#include "report/format_names.h"
#include "report/json_sink.h"      // failure_kind_name
#include "report/object_blocks.h"  // file_kind_name
#include "report/object_report.h"

namespace quillon {
namespace {

constexpr std::uint16_t IMAGE_FILE_DLL = 0x2000;
constexpr std::uint16_t SUBSYSTEM_NATIVE = 1;

// The longest result is "0x" and four digits, 6 characters and the terminator, which fits the 8
// bytes: 0x1f0 gives "0x01f0".
std::string hex_token(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Short names without spaces, so that a column is one word.
std::string machine_token(std::uint16_t machine) {
    switch (machine) {
        case 0x014c: return "x86";
        case 0x8664: return "x64";
        case 0x01c0: return "ARM";
        case 0x01c2: return "Thumb";
        case 0x01c4: return "ARMNT";
        case 0xaa64: return "ARM64";
        case 0xa641: return "ARM64EC";
        case 0xa64e: return "ARM64X";
        case 0x0200: return "IA64";
        case 0x0ebc: return "EBC";
        case 0x5032: return "RISCV32";
        case 0x5064: return "RISCV64";
        case 0x5128: return "RISCV128";
        case 0x6232: return "LoongArch32";
        case 0x6264: return "LoongArch64";
        // A machine without a name keeps its number, so the column is never empty: 0 gives
        // "0x0000".
        default: return hex_token(machine);
    }
}

std::string subsystem_token(std::uint16_t subsystem) {
    switch (subsystem) {
        case 1: return "native";
        case 2: return "windows_gui";
        case 3: return "windows_cui";
        case 5: return "os2_cui";
        case 7: return "posix_cui";
        case 8: return "native_windows";
        case 9: return "windows_ce_gui";
        case 10: return "efi_application";
        case 11: return "efi_boot_service_driver";
        case 12: return "efi_runtime_driver";
        case 13: return "efi_rom";
        case 14: return "xbox";
        case 16: return "windows_boot_application";
        // An unlisted subsystem is given in decimal, as 4 gives "4".
        default: return std::to_string(subsystem);
    }
}

std::string kind_token(const PeImage& image) {
    const std::uint16_t subsystem = image.optional_header().Subsystem;
    std::string kind;
    // The order of the tests decides. Subsystem 11 with the DLL bit set is "EFI", and subsystem 1
    // with that bit is "DLL"; only without the bit is it "driver".
    if (subsystem >= 10 && subsystem <= 13) {
        kind = "EFI";
    } else if ((image.file_header().Characteristics & IMAGE_FILE_DLL) != 0) {
        kind = "DLL";
    } else if (subsystem == SUBSYSTEM_NATIVE) {
        kind = "driver";
    } else {
        kind = "EXE";
    }
    const DataDirectoryEntry& clr = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR);
    // Both the address and the size must be nonzero for the file to count as .NET. The prefix goes
    // before the kind already chosen, so a DLL becomes ".NET-DLL".
    if (clr.VirtualAddress != 0 && clr.Size != 0) kind.insert(0, ".NET-");
    return kind;
}

struct ImportCounts {
    std::uint64_t dlls = 0;
    std::uint64_t functions = 0;
};

// As the report lists them: a DLL whose name lies in no section is passed over.
ImportCounts count_imports(const PeImage& image) {
    ImportCounts counts;
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT);
    // A directory that is not located in the file gives zero counts, not a failure.
    if (where.place != DirectoryLocation::Place::At) return counts;
    ImportDescriptorCursor descriptors(image.file(), image.map(), where.offset);
    while (const std::optional<ImportDescriptor> descriptor = descriptors.next()) {
        if (descriptor->name_offset == 0) continue;
        ++counts.dlls;
        // The DLL is already counted here; without a lookup table it just adds no functions. Two
        // descriptors naming the same DLL count as two.
        if (descriptor->lookup_offset == 0) continue;
        // The width of an entry depends on the image format: 8 bytes in PE32+, 4 in PE32. The
        // wrong flag would split or join entries and spoil the count.
        ImportLookupCursor entries(image.file(), image.map(), descriptor->lookup_offset, image.is_pe32_plus());
        while (entries.next()) ++counts.functions;
    }
    return counts;
}

// Counts what the name cursor yields, so an export that has only an ordinal is not included.
std::uint64_t count_export_names(const PeImage& image) {
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (where.place != DirectoryLocation::Place::At) return 0;
    const ExportDirectory directory = decode_export_directory(image.file(), where.offset);
    ExportNameCursor names(image.file(), image.map(), directory);
    std::uint64_t count = 0;
    while (names.next()) ++count;
    return count;
}

// The pointer points into `results`, so it holds only while that vector lives unchanged; null when
// no check has the name.
const CheckResult* result_named(const std::vector<CheckResult>& results, std::string_view name) {
    for (const CheckResult& result : results) {
        if (name == result.name) return &result;
    }
    return nullptr;
}

std::string digests_token(const std::vector<CheckResult>& results) {
    const CheckResult* match = result_named(results, "signature_digests_match");
    // A check that is absent and one that does not apply read the same. Past this line, any
    // verdict but a pass is a "mismatch".
    if (match == nullptr || match->verdict == CheckVerdict::not_applicable) return "unsigned";
    return match->verdict == CheckVerdict::pass ? "match" : "mismatch";
}

// Joins the names with commas and no spaces, so that the column stays one word. It lists every
// failed check, required or not; "-" means that none failed.
std::string failed_checks_token(const std::vector<CheckResult>& results) {
    std::string failed;
    for (const CheckResult& result : results) {
        if (result.verdict != CheckVerdict::fail) continue;
        if (!failed.empty()) failed += ',';
        failed += result.name;
    }
    return failed.empty() ? "-" : failed;
}

// The line of a file that is no image: its kind in the format column, its
// machine, time and sections where it has them, "-" where it has none.
void write_object_line(const ImageBuffer& file, FileKind kind, std::string_view path, const ReportScope& scope,
                       TextSink& out) {
    std::vector<std::string> columns{file_kind_name(kind), "-"};
    // Kept optional so that a field holding zero differs from a field the kind does not have:
    // machine 0 prints "0x0000", no machine prints "-". LLVM bitcode takes none of the branches
    // below and keeps every "-".
    std::optional<std::uint16_t> machine;
    std::optional<std::uint32_t> stamp;
    std::string sections = "-";
    std::string dlls = "-";
    std::string imports = "-";
    if (kind == FileKind::Object || kind == FileKind::BigObject) {
        const CoffObject object(file, kind);
        machine = object.header().Machine;
        stamp = object.header().TimeDateStamp;
        sections = std::to_string(object.header().NumberOfSections);
    } else if (kind == FileKind::ImportObject) {
        const ImportObject import = read_import_object(file);
        machine = import.Machine;
        stamp = import.TimeDateStamp;
        // A short import object describes one import from one DLL, so both counts are fixed.
        dlls = imports = "1";
    } else if (kind == FileKind::AnonymousObject) {
        using H = pe::ANON_OBJECT_HEADER;
        const std::uint8_t* header = file.view<H>(0);
        machine = load<H::Machine>(header);
        stamp = load<H::TimeDateStamp>(header);
    }
    columns.push_back(machine ? machine_token(*machine) : "-");
    columns.emplace_back("-");  // subsystem
    columns.push_back(stamp ? rfc3339_stamp(*stamp).value_or("-") : "-");
    columns.push_back(sections);
    columns.push_back(dlls);
    columns.push_back(imports);
    for (int i = 0; i < 4; ++i) columns.emplace_back("-");  // exports, signed, overlay, warnings
    if (scope.hashes) {
        std::string sha256;
        // A file in memory fits its address space: its size fits a size_t.
        const auto size = static_cast<std::size_t>(file.size());
        // The digest covers the whole file, from offset 0 to its end.
        append_hex(sha256, digest_of(DigestAlgorithm::sha256, {file.bytes(0, size), size}));
        columns.push_back(sha256);
        columns.emplace_back("-");  // no import hash
    }
    // No check is run for these kinds, but the columns are still added to keep the line as wide as
    // an image's.
    if (scope.signatures) columns.emplace_back("unsigned");
    if (scope.checks) columns.emplace_back("-");
    out.name(path);
    for (const std::string& column : columns) out.text("\t").text(column);
    out.end_line();
}

}  // namespace

CheckSet write_oneline(const ImageBuffer& file, std::string_view path, ReportScope scope, TextSink& out) {
    // The empty set is returned because no check was run. Archives and unknown bytes are not
    // object kinds, so they go on to the image loading below.
    if (const FileKind kind = file_kind(file); is_object_kind(kind)) {
        write_object_line(file, kind, path, scope, out);
        return 0;
    }
    PeImage image(file);
    // The order matters: the DOS header locates the file header, which gives the optional header's
    // size and the section count, and the table must be loaded before it is mapped. The import and
    // export counts below use that map.
    image.load_dos_header();
    image.load_file_header();
    image.load_optional_header();
    image.load_section_table();
    image.map_sections();

    const FileHeader& file_header = image.file_header();
    const OptionalHeader& header = image.optional_header();
    std::vector<std::string> columns;
    const char* format = magic_description(header.Magic);
    // The null test must come first, as a string cannot be built from a null pointer.
    columns.emplace_back(format != nullptr ? format : hex_token(header.Magic));
    columns.push_back(kind_token(image));
    columns.push_back(machine_token(file_header.Machine));
    columns.push_back(subsystem_token(header.Subsystem));
    columns.push_back(rfc3339_stamp(file_header.TimeDateStamp).value_or("-"));
    columns.push_back(std::to_string(image.sections().count));
    const ImportCounts imports = count_imports(image);
    columns.push_back(std::to_string(imports.dlls));
    columns.push_back(std::to_string(imports.functions));
    columns.push_back(std::to_string(count_export_names(image)));
    const DataDirectoryEntry& certificates = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_SECURITY);
    // Tells only whether the certificate directory is filled in; the digests are compared further
    // down, and only on request.
    columns.emplace_back(certificates.VirtualAddress != 0 && certificates.Size != 0 ? "signed" : "unsigned");
    columns.push_back(std::to_string(locate_overlay(file, file_header, header, image.sections()).size));
    columns.push_back(std::to_string(find_warnings(image).size()));

    ImageDigests digests(file, image.offsets(), header);
    if (scope.hashes) {
        // The digests are shared with the hashes only when the checks below will use them as well;
        // otherwise null is passed.
        const Hashes hashes = compute_hashes(image, scope.signatures || scope.checks ? &digests : nullptr);
        std::string sha256;
        append_hex(sha256, hashes.file.sha256);
        columns.push_back(sha256);
        // An image without an import hash still gets its column, as "-".
        std::string imphash = "-";
        if (hashes.imphash) {
            imphash.clear();
            append_hex(imphash, *hashes.imphash);
        }
        columns.push_back(imphash);
    }
    CheckSet failed = 0;
    // One run of the checks serves both columns.
    if (scope.signatures || scope.checks) {
        const std::vector<CheckResult> results = run_checks(image, digests);
        if (scope.signatures) columns.push_back(digests_token(results));
        if (scope.checks) {
            columns.push_back(failed_checks_token(results));
            // Set only when checks are asked for: with signatures alone, a "mismatch" still
            // returns the empty set. The column lists all failures, while the result is narrowed
            // to `scope.required`.
            failed = failed_required(results, scope.required);
        }
    }

    out.name(path);
    for (const std::string& column : columns) out.text("\t").text(column);
    out.end_line();
    return failed;
}

// The line has three columns whatever the scope: the path, the word "error" and the failure's
// name. A reader can tell it by the second column, where other lines have the format.
void write_oneline_failure(std::string_view path, Failure kind, TextSink& out) {
    out.own_line(inert(path) + "\terror\t" + failure_kind_name(kind));
}

}  // namespace quillon
