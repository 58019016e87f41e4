/*
 * Reports the base relocations of an image, walking the blocks with a RelocationBlockCursor
 * bounded by the directory's size. The text form counts entries by type for each page and then
 * over the whole directory, while the JSON form writes out every entry.
 */
#include "report/blocks.h"

#include <map>

#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/relocations.h"
#include "report/directory_heading.h"

namespace quillon {

void relocations(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const RvaMap& map = image.map();
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC);
    if (!print_directory_heading(out, "Base relocations", image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC))) return;
    RelocationBlockCursor blocks(file, map.to_offset(entry.VirtualAddress), entry.Size);
    // An ordered map lists the types by rising number, so equal input gives equal output. The
    // totals are 64-bit because they add up the counts of all blocks.
    std::map<unsigned, std::uint64_t> totals;
    std::uint64_t block_count = 0;
    while (const std::optional<RelocationBlock> block = blocks.next()) {
        ++block_count;
        std::map<unsigned, std::uint32_t> types;
        // The top four bits of an entry are its type: 0xA123 counts under type 10. A type met for
        // the first time starts from 0.
        for (std::uint32_t i = 0; i < block->entry_count; ++i) ++types[relocation_entry(file, *block, i) >> 12];
        out.text("  page ").hex(block->VirtualAddress, 8).text(": ").decimal(block->entry_count).text(" entries");
        const char* separator = " (";
        for (const auto& [type, count] : types) {
            out.text(separator).text(relocation_type_name(type)).text(" ").decimal(count);
            separator = ", ";
            totals[type] += count;
        }
        // A block without entries never printed the opening parenthesis, so it must not get a
        // closing one.
        if (!types.empty()) out.text(")");
        out.end_line();
    }
    out.text("  ").decimal(block_count).text(" blocks");
    for (const auto& [type, count] : totals) out.text(", ").text(relocation_type_name(type)).text(" ").decimal(count);
    out.end_line();
}

void relocations(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC);
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC);
    out.key("base_relocations").begin_object();
    if (write_directory_location(out, where)) {
        out.key("blocks").begin_array();
        RelocationBlockCursor blocks(file, where.offset, entry.Size);
        while (const std::optional<RelocationBlock> block = blocks.next()) {
            out.begin_object();
            out.key("VirtualAddress").uint(block->VirtualAddress);
            out.key("SizeOfBlock").uint(block->SizeOfBlock);
            out.key("entries").begin_array();
            for (std::uint32_t i = 0; i < block->entry_count; ++i) {
                const std::uint16_t value = relocation_entry(file, *block, i);
                // The low 12 bits are an offset within the block's page: 0xA123 gives type 10 and
                // offset 0x123, which for a page at 0x1000 means RVA 0x1123.
                out.begin_object().key("type").uint(value >> 12).key("offset").uint(value & 0xfff).end_object();
            }
            out.end_array();
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

}  // namespace quillon
