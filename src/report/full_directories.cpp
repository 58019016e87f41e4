/*
 * Writes the text blocks for the export, import, bound import and delay-load import tables. Each
 * block first turns its data directory's RVA into a file offset and stops there when nothing can
 * be decoded. It then walks the table with a cursor, whose next() gives one record at a time until
 * it returns nothing, and sends each record straight to the sink. Regular and delay-load imports
 * share print_function, while their callers keep track of the IAT slot.
 */
#include "image/pe_format.h"
#include "pe/bound_imports.h"
#include "pe/delay_imports.h"
#include "pe/directory.h"
#include "pe/export_functions.h"
#include "pe/exports.h"
#include "pe/imports.h"
#include "report/directory_heading.h"
#include "report/full_blocks.h"
#include "report/stages.h"

namespace quillon {
namespace {

// One function of a lookup list: the RVA of its IAT slot, then the hint and
// name, or the ordinal.
void print_function(const ImageBuffer& image, const ImportLookupEntry& entry, std::uint32_t iat_slot,
                    TextSink& out) {
    if (entry.by_ordinal) {
        out.text("      IAT ").hex(iat_slot, 8).text("  ").begin(Style::Ordinal).text("#").decimal(entry.ordinal)
            .end().end_line();
    } else if (const std::optional<std::string_view> name = imported_name(image, entry)) {
        // An entry whose name cannot be read gets no line at all. The hint is looked up
        // separately, so a name can still appear without one.
        out.text("      IAT ").hex(iat_slot, 8).text("  hint ");
        if (const std::optional<std::uint16_t> hint = import_hint(image, entry)) {
            out.decimal(*hint, 5);
        } else {
            // Four spaces and a dash fill the same five columns as a decimal hint, which keeps the
            // names aligned.
            out.text("    -");
        }
        out.text("  ").name(*name).end_line();
    }
}

}  // namespace

void print_exports_in_full(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header,
                           TextSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_EXPORT];
    const DirectoryLocation where = locate_directory(map, entry.VirtualAddress);
    if (!print_directory_heading(out, "Exports, in full", where)) return;
    const ExportDirectory directory = decode_export_directory(image, where.offset);
    out.text("  Name            : ");
    // A zero RVA and an RVA that maps to offset 0 both count as no name, and then a dash is shown.
    if (const std::uint32_t name = map.to_offset(directory.Name); name != 0 && directory.Name != 0) {
        out.begin(Style::Decoded).name(cstring_at(image, name)).end().end_line();
    } else {
        out.styled(Style::Minor, "-").end_line();
    }
    out.text("  TimeDateStamp   : ").begin(Style::Number).hex(directory.TimeDateStamp, 8).end().text(" (")
        .styled(Style::Decoded, timestamp_text(directory.TimeDateStamp)).text(")").end_line();
    out.text("  Version         : ").begin(Style::Number).decimal(directory.MajorVersion).text(".")
        .decimal(directory.MinorVersion).end().end_line();
    out.text("  Base            : ").begin(Style::Number).decimal(directory.Base).end().end_line();
    // Both counts are shown as the directory stores them. The lines below come from the cursor, so
    // their number need not match.
    out.text("  Functions       : ").begin(Style::Number).decimal(directory.NumberOfFunctions).end()
        .text(" entries in the address table, ").begin(Style::Number).decimal(directory.NumberOfNames).end()
        .text(" names").end_line();

    // The cursor also needs the data directory entry, because in the PE format a function RVA that
    // falls inside the export directory's range points to a forwarder string, not to code.
    ExportFunctionCursor functions(image, map, directory, entry);
    while (const std::optional<ExportFunction> function = functions.next()) {
        out.text("  ").begin(Style::Minor).text("[").decimal(function->ordinal, 4).text("]").end().text(" ")
            .hex(function->rva, 8);
        if (function->forwarder) {
            out.text(" -> ");
            // The RVA is already printed at this point, so a forwarder whose target text has no
            // file offset still shows where it points.
            if (function->forwarder_offset != 0) {
                out.begin(Style::DllName).name(cstring_at(image, function->forwarder_offset)).end();
            } else {
                out.styled(Style::Minor, "(not in any section)");
            }
        }
        bool first = true;
        // One function can be exported under several names, or under none. These are file offsets,
        // and 0 marks a name that cannot be read; skipping it leaves first untouched, so offsets
        // 0, 0x1200 and 0x1300 give two names with a single comma between them.
        for (const std::uint32_t name : functions.names()) {
            if (name == 0) continue;
            out.text(first ? " " : ", ").begin(Style::Decoded).name(cstring_at(image, name)).end();
            first = false;
        }
        out.end_line();
    }
}

void print_imports_in_full(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header,
                           TextSink& out) {
    const DirectoryLocation where =
        locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    if (!print_directory_heading(out, "Imports, in full", where)) return;
    // An IAT slot is as wide as a pointer of the image: 8 bytes in PE32+, 4 in PE32.
    const std::uint32_t slot_size = header.is_pe32_plus ? 8 : 4;
    ImportDescriptorCursor descriptors(image, map, where.offset);
    while (const std::optional<ImportDescriptor> d = descriptors.next()) {
        if (d->name_offset == 0) continue;
        out.text("  ").begin(Style::DllName).name(cstring_at(image, d->name_offset)).end()
            .text(": TimeDateStamp ").hex(d->TimeDateStamp, 8).text(", ForwarderChain ").hex(d->ForwarderChain, 8)
            .text(", OriginalFirstThunk ").hex(d->OriginalFirstThunk, 8).text(", FirstThunk ").hex(d->FirstThunk, 8)
            .end_line();
        // Without a lookup table the descriptor's own line stays, with no functions under it.
        if (d->lookup_offset == 0) continue;
        ImportLookupCursor entries(image, map, d->lookup_offset, header.is_pe32_plus);
        // The lookup table and the IAT run in parallel, so the slot is counted from FirstThunk
        // even though the entries are read at lookup_offset. With FirstThunk 0x2000 in a PE32+
        // image, the third function gets slot 0x2010.
        std::uint32_t slot = d->FirstThunk;
        while (const std::optional<ImportLookupEntry> e = entries.next()) {
            print_function(image, *e, slot, out);
            // This advances even when print_function wrote nothing, or the slots of all later
            // functions would be off.
            slot += slot_size;
        }
    }
}

void print_bound_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header,
                         TextSink& out) {
    const std::uint32_t rva = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT].VirtualAddress;
    if (rva == 0) {
        out.text("Bound imports: (none)").end_line();
        return;
    }
    // The bound import table usually lies in the headers, ahead of the first section, so this
    // block resolves its RVA through offset_in_image, which also takes the optional header, and
    // writes its own heading lines.
    const std::uint64_t offset = offset_in_image(map, header, rva);
    if (offset == 0) {
        out.text("Bound imports: (RVA ").hex(rva, 0).text(" not in the image)").end_line();
        return;
    }
    out.styled(Style::Heading, "Bound imports").end_line();
    BoundImportCursor bound(image, offset);
    while (const std::optional<BoundImport> b = bound.next()) {
        // Forwarder references are indented deeper, so that they read as belonging to the module
        // listed above them.
        out.text(b->forwarder_ref ? "      forwards to " : "  ").begin(Style::DllName).name(b->name).end()
            .text(": TimeDateStamp ").begin(Style::Number).hex(b->TimeDateStamp, 8).end().text(" (")
            .styled(Style::Decoded, timestamp_text(b->TimeDateStamp)).text(")").end_line();
    }
}

void print_delay_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header,
                         TextSink& out) {
    const DirectoryLocation where =
        locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress);
    if (!print_directory_heading(out, "Delay-load imports", where)) return;
    const std::uint32_t slot_size = header.is_pe32_plus ? 8 : 4;
    // ImageBase is needed because older descriptors hold virtual addresses where newer ones hold
    // RVAs.
    DelayImportCursor descriptors(image, map, where.offset, header.ImageBase);
    while (const std::optional<DelayImportDescriptor> d = descriptors.next()) {
        out.text("  ");
        // Unlike a regular import descriptor, one without a readable name is still listed, with a
        // placeholder.
        if (d->name_offset != 0) {
            out.begin(Style::DllName).name(cstring_at(image, d->name_offset)).end();
        } else {
            out.styled(Style::Minor, "(name not in any section)");
        }
        out.text(": Attributes ").hex(d->Attributes, 8).text(d->rva_form ? " (RVAs)" : " (virtual addresses)")
            .end_line();
        // These fields are shown as stored, so in the virtual address form they are not RVAs,
        // whatever their names say.
        out.text("    ModuleHandle ").hex(d->ModuleHandleRVA, 8).text(", IAT ").hex(d->ImportAddressTableRVA, 8)
            .text(", INT ").hex(d->ImportNameTableRVA, 8).text(", BoundIAT ").hex(d->BoundImportAddressTableRVA, 8)
            .text(", UnloadIAT ").hex(d->UnloadInformationTableRVA, 8).text(", TimeDateStamp ")
            .hex(d->TimeDateStamp, 8).end_line();
        if (d->name_table_offset == 0) continue;
        // The name table's entries follow the address form of their descriptor, hence the extra
        // address_base argument.
        ImportLookupCursor entries(image, map, d->name_table_offset, header.is_pe32_plus, d->address_base);
        // The slot is converted to an RVA, so the function lines read the same for both forms.
        // With an ImageBase of 0x400000, a stored virtual address of 0x405000 stands for RVA
        // 0x5000.
        std::uint32_t slot = d->rva(d->ImportAddressTableRVA);
        while (const std::optional<ImportLookupEntry> e = entries.next()) {
            print_function(image, *e, slot, out);
            slot += slot_size;
        }
    }
}

}  // namespace quillon
