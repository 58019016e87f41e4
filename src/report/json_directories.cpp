#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/exports.h"
#include "pe/imports.h"
#include "report/json_blocks.h"

namespace quillon {
namespace {

// "status" and "rva"; true when the directory lies in the file's sections.
bool write_location(const DirectoryLocation& where, JsonSink& out) {
    switch (where.place) {
        case DirectoryLocation::Place::Absent: out.key("status").text("absent"); break;
        case DirectoryLocation::Place::NotInSection: out.key("status").text("not_in_section"); break;
        case DirectoryLocation::Place::At: out.key("status").text("present"); break;
    }
    out.key("rva").uint(where.rva);
    return where.place == DirectoryLocation::Place::At;
}

}  // namespace

void write_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const DirectoryLocation where =
        locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    out.key("imports").begin_object();
    if (write_location(where, out)) {
        out.key("dlls").begin_array();
        ImportDescriptorCursor descriptors(image, map, where.offset);
        while (const std::optional<ImportDescriptor> descriptor = descriptors.next()) {
            // Like the text report: a DLL whose name lies in no section is passed over.
            if (descriptor->name_offset == 0) continue;
            out.entry();
            out.begin_object();
            out.key("name").name(cstring_at(image, descriptor->name_offset));
            out.key("OriginalFirstThunk").uint(descriptor->OriginalFirstThunk);
            out.key("TimeDateStamp").uint(descriptor->TimeDateStamp);
            out.key("ForwarderChain").uint(descriptor->ForwarderChain);
            out.key("Name").uint(descriptor->Name);
            out.key("FirstThunk").uint(descriptor->FirstThunk);
            out.key("functions").begin_array();
            if (descriptor->lookup_offset != 0) {
                ImportLookupCursor entries(image, map, descriptor->lookup_offset, header.is_pe32_plus);
                while (const std::optional<ImportLookupEntry> entry = entries.next()) {
                    if (entry->by_ordinal) {
                        out.entry();
                        out.begin_object().key("ordinal").uint(entry->ordinal).end_object();
                    } else if (const std::optional<std::string_view> name = imported_name(image, *entry)) {
                        out.entry();
                        out.begin_object().key("name").name(*name);
                        if (const std::optional<std::uint16_t> hint = import_hint(image, *entry)) {
                            out.key("hint").uint(*hint);
                        }
                        out.end_object();
                    }
                }
            }
            out.end_array();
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
    if (write_location(where, out)) {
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
        out.key("names").begin_array();
        ExportNameCursor names(image, map, directory);
        while (const std::optional<ExportName> name = names.next()) {
            if (name->name_offset == 0) continue;
            out.entry();
            out.begin_object();
            out.key("ordinal").uint(name->ordinal);
            out.key("name").name(cstring_at(image, name->name_offset));
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

}  // namespace quillon
