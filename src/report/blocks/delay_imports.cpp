/*
 * Reports the delay-load imports of a PE image, DLL by DLL, as text or JSON. A DelayImportCursor
 * yields the descriptors, and for each one an ImportLookupCursor walks its name table to list the
 * functions. Descriptors may hold RVAs or virtual addresses, so the image base goes to the first
 * cursor and the descriptor's own address_base to the second. Function entries are written by the
 * shared print_function and write_functions, with KnownOrdinals built from the DLL's name.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/delay_imports.h"
#include "pe/directory.h"
#include "pe/imports.h"
#include "report/blocks/import_lists.h"
#include "report/directory_heading.h"

namespace quillon {

void delay_imports(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    if (!print_directory_heading(out, "Delay-load imports", where)) return;
    // An import address table slot is a pointer: 8 bytes in PE32+, 4 in PE32.
    const std::uint32_t slot_size = header.is_pe32_plus ? 8 : 4;
    DelayImportCursor descriptors(file, map, where.offset, header.ImageBase);
    while (const std::optional<DelayImportDescriptor> d = descriptors.next()) {
        out.text("  ");
        // An offset of 0 means that the name's address falls in no section, so there is no string
        // to read.
        if (d->name_offset != 0) {
            out.begin(Style::DllName).name(cstring_at(file, d->name_offset)).end();
        } else {
            out.styled(Style::Minor, "(name not in any section)");
        }
        out.text(": Attributes ")
            .hex(d->Attributes, 8)
            .text(d->rva_form ? " (RVAs)" : " (virtual addresses)")
            .end_line();
        // These are the fields as stored. In a descriptor marked "(virtual addresses)" they are
        // not RVAs, despite the RVA in their names.
        out.text("    ModuleHandle ")
            .hex(d->ModuleHandleRVA, 8)
            .text(", IAT ")
            .hex(d->ImportAddressTableRVA, 8)
            .text(", INT ")
            .hex(d->ImportNameTableRVA, 8)
            .text(", BoundIAT ")
            .hex(d->BoundImportAddressTableRVA, 8)
            .text(", UnloadIAT ")
            .hex(d->UnloadInformationTableRVA, 8)
            .text(", TimeDateStamp ")
            .hex(d->TimeDateStamp, 8)
            .end_line();
        // Without a name table there are no functions to list, but the descriptor's own lines are
        // already out, and the walk goes on to the next DLL.
        if (d->name_table_offset == 0) continue;
        ImportLookupCursor entries(file, map, d->name_table_offset, header.is_pe32_plus, d->address_base);
        // d->rva turns the stored field into an RVA in either form of descriptor. The name table
        // and address table run in parallel, so slot advances with each entry: from 0x3000 in
        // PE32+ the functions get 0x3000, 0x3008 and 0x3010.
        std::uint32_t slot = d->rva(d->ImportAddressTableRVA);
        // Built once per DLL, outside the loop, because it depends on the DLL's name and not on
        // the function.
        const KnownOrdinals known(file, d->name_offset);
        while (const std::optional<ImportLookupEntry> e = entries.next()) {
            print_function(file, *e, slot, known, out);
            slot += slot_size;
        }
    }
}

void delay_imports(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    out.key("delay_imports").begin_object();
    if (write_directory_location(out, where)) {
        out.key("dlls").begin_array();
        DelayImportCursor descriptors(file, map, where.offset, header.ImageBase);
        while (const std::optional<DelayImportDescriptor> d = descriptors.next()) {
            out.begin_object();
            // Gives null if there is no name to read, where the text report prints a note.
            out.key("dll_name").name_or_null(string_at(file, d->name_offset));
            out.key("Attributes").uint(d->Attributes);
            out.key("rva_form").boolean(d->rva_form);
            out.key("DllNameRVA").uint(d->DllNameRVA);
            out.key("ModuleHandleRVA").uint(d->ModuleHandleRVA);
            out.key("ImportAddressTableRVA").uint(d->ImportAddressTableRVA);
            out.key("ImportNameTableRVA").uint(d->ImportNameTableRVA);
            out.key("BoundImportAddressTableRVA").uint(d->BoundImportAddressTableRVA);
            out.key("UnloadInformationTableRVA").uint(d->UnloadInformationTableRVA);
            out.key("TimeDateStamp").uint(d->TimeDateStamp);
            if (d->name_table_offset != 0) {
                ImportLookupCursor entries(file, map, d->name_table_offset, header.is_pe32_plus, d->address_base);
                // write_functions takes the first slot and the slot size, and drives the cursor
                // itself, so the cursor must be fresh when passed.
                write_functions(file, entries, d->rva(d->ImportAddressTableRVA), header.is_pe32_plus ? 8 : 4,
                                KnownOrdinals(file, d->name_offset), out);
            } else {
                // An empty array keeps "functions" present for each DLL, so a reader can loop over
                // it without testing for the key.
                out.key("functions").begin_array().end_array();
            }
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

}  // namespace quillon
