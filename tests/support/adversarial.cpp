/*
 * Builds a PE image whose directory tables all sit in the last section, behind as many one-page
 * filler sections as the spec asks for. Imports, exports, resources and relocations are appended
 * in turn to one byte buffer, each added block starting at the next multiple of 16. Their contents
 * hold RVAs, so the section's address is fixed before the first table is written, while its sizes
 * are filled in after the last one.
 */
#include "support/adversarial.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace testpe {

namespace {

constexpr std::uint32_t imports_per_dll = 1000;
constexpr std::uint32_t page = 0x1000;

// Cuts the text at 31 characters. The zero-padded patterns used below keep names in ascending
// order as n grows, up to the width of the padding.
std::string numbered(const char* pattern, std::uint32_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, pattern, n);
    return buffer;
}

}  // namespace

Image adversarial_image(const AdversarialSpec& spec) {
    // At least one section is needed to hold the tables, and the count field in the file header is
    // 16 bits wide.
    if (spec.sections < 1 || spec.sections > 65535) throw std::invalid_argument("1 to 65535 sections");
    Image image;
    image.pe32_plus = spec.pe32_plus;
    if (!spec.pe32_plus) {
        image.Machine = 0x014c;
        image.ImageBase = 0x400000;
    }
    const std::size_t table_end = image.section_table_offset() + std::size_t{spec.sections} * section_field::size;
    // Rounds up to a multiple of 0x200: a table ending at 0x3a1 gives 0x400.
    image.SizeOfHeaders = static_cast<std::uint32_t>((table_end + 0x1ff) / 0x200 * 0x200);

    image.sections.reserve(spec.sections);
    const std::uint32_t data_raw = image.SizeOfHeaders;
    const auto data_size = static_cast<std::uint32_t>(spec.section_data);
    // Written as i + 1 < sections so that the last place stays free for the tables. Only the first
    // filler has raw data; the others have a raw size of 0.
    for (std::uint32_t i = 0; i + 1 < spec.sections; ++i) {
        Section filler;
        filler.name = ".f";
        filler.VirtualAddress = page + i * page;
        filler.VirtualSize = page;
        filler.PointerToRawData = data_raw;
        filler.SizeOfRawData = i == 0 ? data_size : 0;
        filler.Characteristics = data_characteristics;
        if (i == 0) filler.data.assign(spec.section_data, 0x90);
        image.sections.push_back(std::move(filler));
    }

    // The last section: imports, then exports.
    const std::uint32_t rva = page + (spec.sections - 1) * page;
    std::vector<ImportedDll> dlls;
    for (std::uint32_t n = 0; n < spec.imports; ++n) {
        // Runs at n = 0, so dlls.back() always exists; 2,500 imports make three DLLs, the last
        // with 500.
        if (n % imports_per_dll == 0) dlls.push_back({numbered("lib%05u.dll", n / imports_per_dll), {}});
        dlls.back().functions.push_back(by_name(numbered("import_%07u", n)));
    }
    Bytes tables(import_section(rva, dlls, spec.pe32_plus));
    image.import_rva = spec.imports ? rva : 0;
    if (spec.exports) {
        const auto export_offset = static_cast<std::uint32_t>((tables.size() + 15) / 16 * 16);
        ExportDirectory exports;
        exports.dll_name = "adversarial.dll";
        exports.NumberOfFunctions = spec.exports;
        for (std::uint32_t n = 0; n < spec.exports; ++n) {
            exports.names.push_back({numbered("export_%07u", n), static_cast<std::uint16_t>(n)});
        }
        const std::vector<std::uint8_t> export_bytes = export_section(rva + export_offset, exports);
        tables.put_bytes(export_offset, export_bytes);
        image.export_rva = rva + export_offset;
        image.export_size = static_cast<std::uint32_t>(export_bytes.size());
    }
    // Resources: a root with one type, whose table has an ID entry per
    // resource, each leading to a language table of one data entry.
    if (spec.resources) {
        const auto base = static_cast<std::uint32_t>((tables.size() + 15) / 16 * 16);
        const std::uint32_t type_table = 24;
        // Each directory table is 16 bytes plus 8 per entry, so a table with one entry takes 24.
        // With two resources the type table is at 24, the language tables at 56, the data entries
        // at 104, and the total is 136 bytes.
        const std::uint32_t languages = type_table + 16 + 8 * spec.resources;
        const std::uint32_t data_entries = languages + 24 * spec.resources;
        Bytes r;
        r.resize(data_entries + 16 * spec.resources);
        r.put_u16(14, 1);
        r.put_u32(16, 10);
        // The high bit marks an offset to another table, counted from the start of the resources;
        // without it the offset leads to a data entry.
        r.put_u32(20, 0x80000000u | type_table);
        // The count field has 16 bits, so it stops at 65,535 even though the loop writes every
        // entry.
        r.put_u16(type_table + 14, static_cast<std::uint16_t>(std::min<std::uint32_t>(spec.resources, 0xffff)));
        for (std::uint32_t n = 0; n < spec.resources; ++n) {
            r.put_u32(type_table + 16 + 8 * n, n + 1);
            r.put_u32(type_table + 20 + 8 * n, 0x80000000u | (languages + 24 * n));
            r.put_u16(languages + 24 * n + 14, 1);
            r.put_u32(languages + 24 * n + 16, 0x409);
            r.put_u32(languages + 24 * n + 20, data_entries + 16 * n);
            // A data entry holds an RVA, not an offset. All of them point at the first 16 bytes of
            // the root table, so no payload has to be stored.
            r.put_u32(data_entries + 16 * n, rva + base);
            r.put_u32(data_entries + 16 * n + 4, 16);
        }
        tables.put_bytes(base, r.data());
        image.other_directories.push_back({2, {rva + base, static_cast<std::uint32_t>(r.size())}});
    }
    if (spec.relocations) {
        const auto base = static_cast<std::uint32_t>((tables.size() + 15) / 16 * 16);
        Bytes r;
        std::uint32_t at = 0;
        for (std::uint32_t n = 0; n < spec.relocations; n += 1000) {
            const std::uint32_t count = std::min<std::uint32_t>(1000, spec.relocations - n);
            r.put_u32(at, page * (n / 1000 + 1));
            r.put_u32(at + 4, 8 + 2 * count);
            for (std::uint32_t i = 0; i < count; ++i) {
                // The type goes in the top 4 bits and the page offset in the low 12. The largest
                // offset is 999 * 4 = 3996, so a full block stays within its page.
                r.put_u16(at + 8 + 2 * i,
                          static_cast<std::uint16_t>(((spec.pe32_plus ? 10u : 3u) << 12) | (i * 4 % page)));
            }
            // Rounds up to 4 bytes: a full block takes 2,008, a last block of one entry 12.
            at += (8 + 2 * count + 3) / 4 * 4;
        }
        tables.put_bytes(base, r.data());
        image.other_directories.push_back({5, {rva + base, at}});
    }
    Section last;
    last.name = ".dir";
    last.VirtualAddress = rva;
    // Sizes are read before the buffer is moved into the section below.
    last.VirtualSize = static_cast<std::uint32_t>(tables.size());
    last.PointerToRawData = data_raw + (data_size + 0x1ff) / 0x200 * 0x200;
    last.SizeOfRawData = static_cast<std::uint32_t>((tables.size() + 0x1ff) / 0x200 * 0x200);
    last.Characteristics = data_characteristics;
    last.data = std::move(tables.data());
    image.sections.push_back(std::move(last));
    image.overlay.assign(spec.overlay, 0);
    return image;
}

}  // namespace testpe
