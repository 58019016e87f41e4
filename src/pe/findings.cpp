/*
 * Holds the headers, section table, directories, TLS callbacks and Rich header of a decoded image
 * against one another and notes what disagrees or stands out. find_warnings() goes over the
 * sections once, reporting their flags and gathering their extents in memory and in the file,
 * which report_overlaps() then sorts and checks. The same pass finds the end of the image for the
 * SizeOfImage test. Findings are appended to one list, so they come in the order of the tests.
 */
#include "pe/findings.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "image/hex.h"
#include "image/pe_format.h"
#include "pe/evidence_text.h"
#include "pe/rich_header.h"
#include "pe/tls.h"

namespace quillon {
namespace {

constexpr std::uint32_t MEM_EXECUTE = 0x20000000;
constexpr std::uint32_t MEM_WRITE = 0x80000000;

// Half open: end is the first byte after the extent, in 64 bits because it is the sum of two
// 32-bit fields. index is the section's place in the table, which sorting would otherwise lose.
struct Extent {
    std::uint64_t start, end;
    std::uint32_t index;
};

// The first pair of extents, in start order, that share a byte.
void report_overlaps(std::vector<Extent> extents, const SectionTable& sections, const char* name, const char* what,
                     std::vector<Finding>& findings) {
    // Equal starts are ordered by index because std::sort is not stable; the evidence then names
    // the same pair on each run.
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
        return a.start != b.start ? a.start < b.start : a.index < b.index;
    });
    // Counts the extents that begin before the furthest end so far, so one extent adds at most 1.
    // The extents 0-100, 10-20 and 30-40 give 2.
    std::size_t pairs = 0;
    std::string first;
    // A comparison with the neighbour alone would miss an overlap: of 0-100, 10-20 and 30-40, the
    // last lies past the second but inside the first.
    std::size_t reach = 0;  // the extent that reaches furthest so far
    for (std::size_t i = 1; i < extents.size(); ++i) {
        // The starts are sorted, so beginning before that end is enough to share a byte. Extents
        // that merely touch, such as 0x1000-0x2000 and 0x2000-0x3000, do not count. An empty
        // extent inside another would, so the caller must leave empty ones out.
        if (extents[i].start < extents[reach].end) {
            if (pairs++ == 0) {
                first = joined({section_label(extents[reach].index, sections.at(extents[reach].index)), " ", what, " ",
                                hex_value(extents[reach].start), "-", hex_value(extents[reach].end), " and ",
                                section_label(extents[i].index, sections.at(extents[i].index)), " ",
                                hex_value(extents[i].start), "-", hex_value(extents[i].end)});
            }
        }
        if (extents[i].end > extents[reach].end) reach = i;
    }
    if (pairs > 0) {
        if (pairs > 1) first = joined({first, " (", std::to_string(pairs), " overlaps in all)"});
        findings.push_back({name, first});
    }
}

}  // namespace

std::vector<Finding> find_warnings(const PeImage& pe_image) {
    const ImageBuffer& image = pe_image.file();
    const RvaMap& map = pe_image.map();
    const DosHeader& dos = pe_image.dos_header();
    const FileHeader& file_header = pe_image.file_header();
    const OptionalHeader& header = pe_image.optional_header();
    const SectionTable& sections = pe_image.sections();
    std::vector<Finding> findings;
    // An entry point of 0 means that the image has none, as a DLL may.
    if (header.AddressOfEntryPoint != 0) {
        if (const std::optional<std::uint32_t> i = sections.index_holding(header.AddressOfEntryPoint)) {
            const Section s = sections.at(*i);
            if (s.Characteristics & MEM_WRITE) {
                findings.push_back(
                    {"entry_point_in_writable_section",
                     joined({"AddressOfEntryPoint ", hex_value(header.AddressOfEntryPoint), " in ",
                             section_label(*i, s), ", Characteristics ", hex_value(s.Characteristics)})});
            }
        } else {
            findings.push_back({"entry_point_outside_sections",
                                joined({"AddressOfEntryPoint ", hex_value(header.AddressOfEntryPoint)})});
        }
    }

    std::vector<Extent> in_memory, in_file;
    std::uint64_t image_end = 0;
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        const Section s = sections.at(i);
        if ((s.Characteristics & MEM_WRITE) && (s.Characteristics & MEM_EXECUTE)) {
            findings.push_back({"writable_and_executable_section",
                                joined({section_label(i, s), ", Characteristics ", hex_value(s.Characteristics)})});
        }
        // A section without a size occupies no byte and must not reach report_overlaps(), though
        // its address still counts towards image_end below.
        if (s.VirtualSize != 0)
            in_memory.push_back({s.VirtualAddress, std::uint64_t{s.VirtualAddress} + s.VirtualSize, i});
        if (s.SizeOfRawData != 0) {
            in_file.push_back({s.PointerToRawData, std::uint64_t{s.PointerToRawData} + s.SizeOfRawData, i});
        }
        image_end = std::max(image_end, std::uint64_t{s.VirtualAddress} + s.VirtualSize);
    }
    report_overlaps(in_memory, sections, "sections_overlap_in_memory", "at", findings);
    report_overlaps(in_file, sections, "sections_overlap_in_file", "at file offsets", findings);

    // SizeOfImage: a multiple of SectionAlignment that covers every section.
    if ((header.SectionAlignment != 0 && header.SizeOfImage % header.SectionAlignment != 0) ||
        header.SizeOfImage < image_end) {
        // An alignment of 0 skips the remainder, which would divide by zero, but not the test of
        // coverage. With SectionAlignment 0x1000 and sections that end at 0x5800, a SizeOfImage of
        // 0x6000 passes, 0x5800 is no multiple and 0x5000 is too small.
        findings.push_back(
            {"size_of_image_inconsistent",
             joined({"SizeOfImage ", hex_value(header.SizeOfImage), ", SectionAlignment ",
                     hex_value(header.SectionAlignment), ", the sections end at ", hex_value(image_end)})});
    }
    // SizeOfHeaders: a multiple of FileAlignment that covers the section table.
    const std::uint64_t table_end = sections.offset + pe::IMAGE_SECTION_HEADER::size * file_header.NumberOfSections;
    // With the table at 0x188 and three headers of 40 bytes, table_end is 0x200, so a
    // SizeOfHeaders of 0x200 still covers it.
    if ((header.FileAlignment != 0 && header.SizeOfHeaders % header.FileAlignment != 0) ||
        header.SizeOfHeaders < table_end) {
        findings.push_back(
            {"size_of_headers_inconsistent",
             joined({"SizeOfHeaders ", hex_value(header.SizeOfHeaders), ", FileAlignment ",
                     hex_value(header.FileAlignment), ", the section table ends at ", hex_value(table_end)})});
    }

    // Directories: the certificate table is a file offset, and the bound
    // import directory may lie in the headers.
    for (unsigned i = 0; i < pe::data_directory_slots; ++i) {
        const DataDirectoryEntry& entry = header.DataDirectory[i];
        // An address of 0 marks an absent directory, whatever its size says.
        if (entry.VirtualAddress == 0 || i == pe::IMAGE_DIRECTORY_ENTRY_SECURITY) continue;
        // Looks at the directory's first byte, not at its end. A start below SizeOfHeaders is
        // accepted for the other slots too, not just for bound imports.
        if (sections.index_holding(entry.VirtualAddress) || entry.VirtualAddress < header.SizeOfHeaders) continue;
        findings.push_back({"directory_outside_sections",
                            joined({data_directory_name(i), " directory at RVA ", hex_value(entry.VirtualAddress)})});
    }

    if (const std::uint32_t tls = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress; tls != 0) {
        // Offset 0 means that the RVA lies in no section, so there is no directory to decode.
        if (const std::uint32_t offset = map.to_offset(tls); offset != 0) {
            const TlsDirectory directory = decode_tls_directory(image, offset, header.is_pe32_plus);
            // The TLS directory holds virtual addresses, not RVAs, hence ImageBase; their width
            // depends on PE32 or PE32+.
            TlsCallbackCursor callbacks(image, map, directory, header.ImageBase, header.is_pe32_plus);
            std::uint64_t count = 0;
            while (callbacks.next()) ++count;
            // A TLS directory without callbacks is common and gives no finding.
            if (count > 0) {
                findings.push_back({"tls_callbacks",
                                    joined({std::to_string(count), " callbacks at ",
                                            hex_value(directory.AddressOfCallBacks), ", run before the entry point"})});
            }
        }
    }

    // The key of a Rich header is also a checksum over the DOS header, the stub and its own
    // entries, so a difference suggests that one of them changed after linking. An image without
    // such a header gives no finding.
    if (const std::optional<RichHeader> rich = find_rich_header(image, dos.e_lfanew);
        rich && rich->key != rich->computed_key) {
        findings.push_back({"rich_key_mismatch",
                            joined({"key ", hex_value(rich->key), ", checksum ", hex_value(rich->computed_key)})});
    }
    return findings;
}

}  // namespace quillon
