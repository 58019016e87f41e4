/*
 * Prints the import directory as indented text: a heading, then each DLL name, then one line per
 * imported function. The directory's RVA is first turned into a file offset; two nested cursors
 * then decode descriptors and lookup entries one at a time, and each is printed before the next is
 * read.
 */
#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/imports.h"
#include "report/stages.h"

namespace quillon {

void print_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out) {
    const DirectoryLocation where =
        locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    if (where.place == DirectoryLocation::Place::Absent) {
        out.text("Imports: (none)").end_line();
        return;
    }
    if (where.place == DirectoryLocation::Place::NotInSection) {
        out.text("Imports: (RVA ").hex(where.rva, 0).text(" not in any section)").end_line();
        return;
    }
    out.styled(Style::Heading, "Imports").end_line();

    ImportDescriptorCursor descriptors(image, map, where.offset);
    while (const std::optional<ImportDescriptor> descriptor = descriptors.next()) {
        // A DLL whose name lies in no section is passed over, functions and all.
        if (descriptor->name_offset == 0) continue;
        out.text("  ").begin(Style::DllName).name(cstring_at(image, descriptor->name_offset)).end().end_line();
        // A DLL without a usable lookup table still has its name printed, just with no functions
        // under it.
        if (descriptor->lookup_offset == 0) continue;
        ImportLookupCursor entries(image, map, descriptor->lookup_offset, header.is_pe32_plus);
        while (const std::optional<ImportLookupEntry> entry = entries.next()) {
            if (entry->by_ordinal) {
                out.text("      ").begin(Style::Ordinal).text("#").decimal(entry->ordinal).end().end_line();
            } else if (const std::optional<std::string_view> name = imported_name(image, *entry)) {
                // An entry that is neither by ordinal nor has a name that can be found prints no
                // line.
                out.text("      ").name(*name).end_line();
            }
        }
    }
}

}  // namespace quillon
