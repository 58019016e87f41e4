/*
 * Reports the import directory in three forms: a short text list, a text list with the descriptor
 * fields and IAT slots, and JSON. Each one locates the directory, walks its descriptors, and for
 * each DLL walks the lookup list with a second cursor. The JSON and full text forms hand the
 * functions to the shared import list code, while the short form prints them itself. All three
 * pass over the same DLLs, so they agree on which ones an image imports.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/imports.h"
#include "report/blocks/import_lists.h"
#include "report/directory_heading.h"

namespace quillon {

void imports(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (where.place == DirectoryLocation::Place::Absent) {
        out.text("Imports: (none)").end_line();
        return;
    }
    if (where.place == DirectoryLocation::Place::NotInSection) {
        out.text("Imports: (RVA ").hex(where.rva, 0).text(" not in any section)").end_line();
        return;
    }
    out.styled(Style::Heading, "Imports").end_line();

    ImportDescriptorCursor descriptors(file, map, where.offset);
    while (const std::optional<ImportDescriptor> descriptor = descriptors.next()) {
        // A DLL whose name lies in no section is passed over, functions and all.
        if (descriptor->name_offset == 0) continue;
        out.text("  ").begin(Style::DllName).name(cstring_at(file, descriptor->name_offset)).end().end_line();
        // The DLL's own line stays in the report even when its lookup list cannot be found.
        if (descriptor->lookup_offset == 0) continue;
        // An entry is 8 bytes wide in a PE32+ image and 4 in PE32, so the wrong flag would misread
        // the whole list.
        ImportLookupCursor entries(file, map, descriptor->lookup_offset, header.is_pe32_plus);
        while (const std::optional<ImportLookupEntry> entry = entries.next()) {
            if (entry->by_ordinal) {
                out.text("      ").begin(Style::Ordinal).text("#").decimal(entry->ordinal).end().end_line();
            } else if (const std::optional<std::string_view> name = imported_name(file, *entry)) {
                out.text("      ").symbol(*name).end_line();
            }
        }
    }
}

void imports(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT);
    out.key("imports").begin_object();
    // On false only the location is written and "dlls" is missing, so a reader must not take that
    // member for granted. The object is closed below in both cases.
    if (write_directory_location(out, where)) {
        out.key("dlls").begin_array();
        ImportDescriptorCursor descriptors(file, map, where.offset);
        while (const std::optional<ImportDescriptor> descriptor = descriptors.next()) {
            // Like the text report: a DLL whose name lies in no section is passed over.
            if (descriptor->name_offset == 0) continue;
            out.begin_object();
            out.key("dll_name").name(cstring_at(file, descriptor->name_offset));
            out.key("OriginalFirstThunk").uint(descriptor->OriginalFirstThunk);
            out.key("TimeDateStamp").uint(descriptor->TimeDateStamp);
            out.key("ForwarderChain").uint(descriptor->ForwarderChain);
            out.key("Name").uint(descriptor->Name);
            out.key("FirstThunk").uint(descriptor->FirstThunk);
            if (descriptor->lookup_offset != 0) {
                ImportLookupCursor entries(file, map, descriptor->lookup_offset, header.is_pe32_plus);
                // Entries are read from the lookup list, but the slot addresses count up from
                // FirstThunk, the RVA of the IAT that the loader fills. The temporary
                // KnownOrdinals lives until the call has returned, which is long enough for the
                // reference passed.
                write_functions(file, entries, descriptor->FirstThunk, header.is_pe32_plus ? 8 : 4,
                                KnownOrdinals(file, descriptor->name_offset), out);
            } else {
                // An empty array keeps "functions" present for each DLL listed, whether or not its
                // lookup list was found.
                out.key("functions").begin_array().end_array();
            }
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

void imports_in_full(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT);
    // The heading call also reports a directory that is absent or lies in no section, and returns
    // false when there is nothing to walk.
    if (!print_directory_heading(out, "Imports, in full", where)) return;
    const std::uint32_t slot_size = header.is_pe32_plus ? 8 : 4;
    ImportDescriptorCursor descriptors(file, map, where.offset);
    while (const std::optional<ImportDescriptor> d = descriptors.next()) {
        // Offset 0 stands for a name that lies in no section. The DLL is passed over as in the
        // other two reports.
        if (d->name_offset == 0) continue;
        out.text("  ")
            .begin(Style::DllName)
            .name(cstring_at(file, d->name_offset))
            .end()
            .text(": TimeDateStamp ")
            .hex(d->TimeDateStamp, 8)
            .text(", ForwarderChain ")
            .hex(d->ForwarderChain, 8)
            .text(", OriginalFirstThunk ")
            .hex(d->OriginalFirstThunk, 8)
            .text(", FirstThunk ")
            .hex(d->FirstThunk, 8)
            .end_line();
        if (d->lookup_offset == 0) continue;
        ImportLookupCursor entries(file, map, d->lookup_offset, header.is_pe32_plus);
        std::uint32_t slot = d->FirstThunk;
        // Made once for each DLL, outside the entry loop, so that its name is not read again for
        // every ordinal.
        const KnownOrdinals known(file, d->name_offset);
        while (const std::optional<ImportLookupEntry> e = entries.next()) {
            print_function(file, *e, slot, known, out);
            // Moves on for each entry, including one for which print_function writes no line;
            // otherwise the addresses after it would be one slot too low. With FirstThunk 0x3000
            // in a PE32 image, the entries fall at 0x3000, 0x3004 and 0x3008.
            slot += slot_size;
        }
    }
}

}  // namespace quillon
