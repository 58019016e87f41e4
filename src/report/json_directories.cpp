/*
 * Writes the import, export, bound import and delay import directories as members of the file's
 * object. Each writer opens its object whatever the file holds, reports where the directory lies,
 * and adds the decoded arrays only when there is an offset to read from. Cursors hand over one
 * record at a time and it goes to the sink at once, so a failure midway keeps what was already
 * written. Ordinary and delay imports share write_functions for their lookup lists, and string_at
 * turns offset 0 into a JSON null.
 */
#include "image/pe_format.h"
#include "pe/bound_imports.h"
#include "pe/delay_imports.h"
#include "pe/directory.h"
#include "pe/export_functions.h"
#include "pe/exports.h"
#include "pe/imports.h"
#include "report/directory_heading.h"
#include "report/json_blocks.h"

namespace quillon {
namespace {

// The NUL-terminated string at a file offset; nothing for offset 0, which
// stands for an address that lies in no section.
std::optional<std::string_view> string_at(const ImageBuffer& image, std::uint32_t offset) {
    if (offset == 0) return std::nullopt;
    return cstring_at(image, offset);
}

// One lookup list: each function by name (with its hint where it lies in the
// file) or by ordinal, with the RVA of its IAT slot.
void write_functions(const ImageBuffer& image, ImportLookupCursor& entries, std::uint32_t slot,
                     std::uint32_t slot_size, JsonSink& out) {
    out.key("functions").begin_array();
    while (const std::optional<ImportLookupEntry> entry = entries.next()) {
        // The slot is taken and advanced before the entry is examined, so an entry left out for
        // want of a name still uses up its slot. Starting at 0x2000 with 8-byte slots, the third
        // entry gets 0x2010 even when the second was left out. Advancing inside the branches would
        // shift every later address.
        const std::uint32_t iat_rva = slot;
        slot += slot_size;
        if (entry->by_ordinal) {
            out.begin_object().key("ordinal").uint(entry->ordinal).key("iat_rva").uint(iat_rva).end_object();
        } else if (const std::optional<std::string_view> name = imported_name(image, *entry)) {
            out.begin_object().key("name").name(*name);
            // The hint member is left out, not written as null, when there is no hint to read.
            if (const std::optional<std::uint16_t> hint = import_hint(image, *entry)) out.key("hint").uint(*hint);
            out.key("iat_rva").uint(iat_rva).end_object();
        }
    }
    out.end_array();
}

}  // namespace

void write_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const DirectoryLocation where =
        locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    out.key("imports").begin_object();
    // where.offset is used only once this has returned true; otherwise the object closes with just
    // the location in it.
    if (write_directory_location(out, where)) {
        out.key("dlls").begin_array();
        ImportDescriptorCursor descriptors(image, map, where.offset);
        while (const std::optional<ImportDescriptor> descriptor = descriptors.next()) {
            // Like the text report: a DLL whose name lies in no section is passed over.
            if (descriptor->name_offset == 0) continue;
            out.begin_object();
            out.key("name").name(cstring_at(image, descriptor->name_offset));
            out.key("OriginalFirstThunk").uint(descriptor->OriginalFirstThunk);
            out.key("TimeDateStamp").uint(descriptor->TimeDateStamp);
            out.key("ForwarderChain").uint(descriptor->ForwarderChain);
            out.key("Name").uint(descriptor->Name);
            out.key("FirstThunk").uint(descriptor->FirstThunk);
            // With no lookup table the array is still written, empty, so each DLL listed has a
            // "functions" member.
            if (descriptor->lookup_offset != 0) {
                ImportLookupCursor entries(image, map, descriptor->lookup_offset, header.is_pe32_plus);
                // Slots are counted from FirstThunk, the import address table, while the names
                // come from the table at lookup_offset. The two run in parallel, one slot per
                // entry: 8 bytes in PE32+, 4 in PE32.
                write_functions(image, entries, descriptor->FirstThunk, header.is_pe32_plus ? 8 : 4, out);
            } else {
                out.key("functions").begin_array().end_array();
            }
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

void write_exports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const DirectoryLocation where =
        locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    out.key("exports").begin_object();
    if (write_directory_location(out, where)) {
        // Decoded once: the raw fields below and both cursors work from this same copy.
        const ExportDirectory directory = decode_export_directory(image, where.offset);
        out.key("Characteristics").uint(directory.Characteristics);
        out.key("TimeDateStamp").uint(directory.TimeDateStamp);
        out.key("MajorVersion").uint(directory.MajorVersion);
        out.key("MinorVersion").uint(directory.MinorVersion);
        out.key("Name").uint(directory.Name);
        out.key("Base").uint(directory.Base);
        out.key("NumberOfFunctions").uint(directory.NumberOfFunctions);
        out.key("NumberOfNames").uint(directory.NumberOfNames);
        out.key("AddressOfFunctions").uint(directory.AddressOfFunctions);
        out.key("AddressOfNames").uint(directory.AddressOfNames);
        out.key("AddressOfNameOrdinals").uint(directory.AddressOfNameOrdinals);
        // "Name" above is the raw RVA, "DllName" the string it leads to. An RVA of 0 is not mapped
        // but becomes offset 0 directly, which string_at turns into null.
        out.key("DllName").name_or_null(string_at(image, directory.Name != 0 ? map.to_offset(directory.Name) : 0));
        out.key("names").begin_array();
        ExportNameCursor names(image, map, directory);
        while (const std::optional<ExportName> name = names.next()) {
            // A name that lies in no section is dropped, so this array can be shorter than the
            // NumberOfNames written above.
            if (name->name_offset == 0) continue;
            out.begin_object();
            out.key("ordinal").uint(name->ordinal);
            out.key("name").name(cstring_at(image, name->name_offset));
            out.end_object();
        }
        out.end_array();
        // The address table in full: every entry by ordinal with its names.
        out.key("functions").begin_array();
        // In the PE format an export whose address falls inside the export directory's own range
        // is a forwarder string, not code, so this cursor is given the directory's address and
        // size as well.
        ExportFunctionCursor functions(image, map, directory,
                                       header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_EXPORT]);
        while (const std::optional<ExportFunction> function = functions.next()) {
            out.begin_object();
            out.key("ordinal").uint(function->ordinal);
            out.key("rva").uint(function->rva);
            // forwarder_offset is looked at only when the entry is a forwarder. The member is null
            // both for an ordinary function and for a forwarder whose string has offset 0.
            out.key("forwarder").name_or_null(string_at(image, function->forwarder ? function->forwarder_offset : 0));
            out.key("names").begin_array();
            // The names are asked of the cursor, not of the function, and belong to the entry
            // next() last returned, so they are written before the loop moves on. An entry
            // exported by ordinal alone gives an empty array.
            for (const std::uint32_t name : functions.names()) {
                if (name != 0) out.name(cstring_at(image, name));
            }
            out.end_array();
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

void write_bound_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const std::uint32_t rva = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT].VirtualAddress;
    // Linkers usually put bound import data in the headers, ahead of the first section, so the
    // offset is sought with offset_in_image and not with locate_directory as in the other three
    // writers.
    const std::uint64_t offset = rva == 0 ? 0 : offset_in_image(map, header, rva);
    out.key("bound_imports").begin_object();
    // The RVA is tested first, because offset is 0 in both failing cases: RVA 0 gives "absent",
    // while RVA 0x250 with offset 0 gives "not_in_section".
    out.key("status").text(rva == 0 ? "absent" : offset == 0 ? "not_in_section" : "present");
    out.key("rva").uint(rva);
    if (offset != 0) {
        out.key("modules").begin_array();
        BoundImportCursor bound(image, offset);
        bool open = false;  // a module whose forwarders are being listed
        while (const std::optional<BoundImport> b = bound.next()) {
            if (!b->forwarder_ref) {
                // The cursor yields a flat run of records, nested here: a module record closes the
                // module before it, inner array first, then object. Module A, forwarder B, module
                // C becomes A with forwarders [B] and C with an empty list.
                if (open) out.end_array().end_object();
                out.begin_object().key("name").name(b->name).key("TimeDateStamp").uint(b->TimeDateStamp);
                out.key("forwarders").begin_array();
                open = true;
            } else {
                out.begin_object().key("name").name(b->name).key("TimeDateStamp").uint(b->TimeDateStamp).end_object();
            }
        }
        // No later record closes the last module, so it is closed here; when no module was opened
        // there is nothing to close.
        if (open) out.end_array().end_object();
        out.end_array();
    }
    out.end_object();
}

void write_delay_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const DirectoryLocation where =
        locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress);
    out.key("delay_imports").begin_object();
    if (write_directory_location(out, where)) {
        out.key("dlls").begin_array();
        // Delay descriptors come in two forms, holding either RVAs or full virtual addresses, so
        // the cursor needs ImageBase to tell an address from its RVA.
        DelayImportCursor descriptors(image, map, where.offset, header.ImageBase);
        while (const std::optional<DelayImportDescriptor> d = descriptors.next()) {
            out.begin_object();
            // Unlike write_imports, a DLL whose name cannot be located is kept here, with a null
            // name.
            out.key("name").name_or_null(string_at(image, d->name_offset));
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
                // address_base carries the descriptor's address form on to the entries of its name
                // table.
                ImportLookupCursor entries(image, map, d->name_table_offset, header.is_pe32_plus, d->address_base);
                // The fields above are written raw, but the slot start goes through d->rva(), so
                // that "iat_rva" is an RVA in either form.
                write_functions(image, entries, d->rva(d->ImportAddressTableRVA), header.is_pe32_plus ? 8 : 4, out);
            } else {
                out.key("functions").begin_array().end_array();
            }
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

}  // namespace quillon
