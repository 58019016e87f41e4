/*
 * Writes the bound import table as text or JSON, finding it by turning the directory entry's RVA
 * into a file offset. Both forms tell an absent table from one whose RVA is not in the image. The
 * cursor yields one flat run of entries, in which forwarder references follow their module: the
 * text shows this by indentation, the JSON by nesting. Both use the image's address map, so the
 * sections must be mapped first.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/bound_imports.h"
#include "report/format_names.h"

namespace quillon {

void bound_imports(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const RvaMap& map = image.map();
    const std::uint32_t rva = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT).VirtualAddress;
    if (rva == 0) {
        out.text("Bound imports: (none)").end_line();
        return;
    }
    const std::uint64_t offset = offset_in_image(map, header, rva);
    // Offset 0 stands for an RVA that could not be placed, so it is never read as a table.
    if (offset == 0) {
        out.text("Bound imports: (RVA ").hex(rva, 0).text(" not in the image)").end_line();
        return;
    }
    out.styled(Style::Heading, "Bound imports").end_line();
    BoundImportCursor bound(file, offset);
    while (const std::optional<BoundImport> b = bound.next()) {
        out.text(b->forwarder_ref ? "      forwards to " : "  ")
            .begin(Style::DllName)
            .name(b->name)
            .end()
            .text(": TimeDateStamp ")
            .begin(Style::Number)
            .hex(b->TimeDateStamp, 8)
            .end()
            .text(" (")
            .styled(Style::Decoded, timestamp_text(b->TimeDateStamp))
            .text(")")
            .end_line();
    }
}

void bound_imports(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const RvaMap& map = image.map();
    const std::uint32_t rva = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT).VirtualAddress;
    // An offset of 0 covers both failures here, which is why the status below tests the RVA first.
    const std::uint64_t offset = rva == 0 ? 0 : offset_in_image(map, header, rva);
    out.key("bound_imports").begin_object();
    out.key("status").text(rva == 0 ? "absent" : offset == 0 ? "not_in_section" : "present");
    out.key("rva").uint(rva);
    if (offset != 0) {
        out.key("modules").begin_array();
        BoundImportCursor bound(file, offset);
        bool open = false;  // a module whose forwarders are being listed
        while (const std::optional<BoundImport> b = bound.next()) {
            if (!b->forwarder_ref) {
                // A module's object stays open while its forwarders arrive, and only the next
                // module or the end of the table closes it. For module A, forwarder B, module C: B
                // is written whole inside A's array, and C closes A before it begins.
                if (open) out.end_array().end_object();
                out.begin_object().key("name").name(b->name).key("TimeDateStamp").uint(b->TimeDateStamp);
                out.key("forwarders").begin_array();
                open = true;
            } else {
                out.begin_object().key("name").name(b->name).key("TimeDateStamp").uint(b->TimeDateStamp).end_object();
            }
        }
        // Closes the last module; a table without entries has none open and leaves "modules" an
        // empty array.
        if (open) out.end_array().end_object();
        out.end_array();
    }
    out.end_object();
}

}  // namespace quillon
