/*
 * Reports the CLR header of a managed PE image, then the metadata root it points to and the
 * streams listed there, as text or JSON. Each overload locates the directory first and decodes
 * nothing unless the location helper returns true. The decoded ClrHeader then leads to the
 * optional MetadataRoot, and the root to a MetadataStreamCursor, so each step depends on the one
 * before it.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/clr.h"
#include "pe/directory.h"
#include "report/directory_heading.h"
#include "report/format_names.h"

namespace quillon {

void clr_header(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR);
    // The helper has already written what there is to say about the directory when it returns
    // false; where.offset is used only after it returns true.
    if (!print_directory_heading(out, "CLR header", where)) return;
    const ClrHeader clr = decode_clr_header(file, where.offset);
    // Writes one directory-style pair, address then size, on its own line. The label brings its
    // own padding and colon, so a new label must be padded by hand to the width of the others.
    const auto range = [&](std::string_view label, const DataDirectoryEntry& entry) {
        out.text("  ").text(label).hex(entry.VirtualAddress, 8).text(", ").hex(entry.Size, 8).text(" bytes").end_line();
    };
    out.text("  cb                      : ").decimal(clr.cb).end_line();
    out.text("  RuntimeVersion          : ")
        .decimal(clr.MajorRuntimeVersion)
        .text(".")
        .decimal(clr.MinorRuntimeVersion)
        .end_line();
    // From here the lines follow the order of the fields in the header itself, which is why the
    // address pairs are split around Flags and EntryPointToken.
    range("MetaData                : ", clr.MetaData);
    out.text("  Flags                   : ").begin(Style::Number).hex(clr.Flags, 8).end();
    const std::vector<std::string> flags = clr_flags_names(clr.Flags);
    // Flags without a known name leave the list empty, and the parentheses are then dropped rather
    // than printed empty.
    if (!flags.empty()) out.text(" (").styled(Style::Decoded, joined(flags)).text(")");
    out.end_line();
    out.text("  EntryPointToken         : ").hex(clr.EntryPointToken, 8).end_line();
    range("Resources               : ", clr.Resources);
    range("StrongNameSignature     : ", clr.StrongNameSignature);
    range("CodeManagerTable        : ", clr.CodeManagerTable);
    range("VTableFixups            : ", clr.VTableFixups);
    range("ExportAddressTableJumps : ", clr.ExportAddressTableJumps);
    range("ManagedNativeHeader     : ", clr.ManagedNativeHeader);
    // The header can be present while its MetaData range leads to no usable root. The header lines
    // above stay valid in that case, and the block ends with a note in place of the streams.
    const std::optional<MetadataRoot> root = decode_metadata_root(file, map, clr);
    if (!root) {
        out.text("  metadata: (no BSJB root)").end_line();
        return;
    }
    out.text("  metadata root at ")
        .hex(root->offset, 8)
        .text(": version '")
        .begin(Style::Decoded)
        .name(root->Version)
        .end()
        .text("' (")
        .decimal(root->MajorVersion)
        .text(".")
        .decimal(root->MinorVersion)
        .text("), ")
        .decimal(root->Streams)
        .text(" streams")
        .end_line();
    // The cursor starts from the decoded root, so it can be created only after the check for an
    // empty root above.
    MetadataStreamCursor streams(file, *root);
    while (const std::optional<MetadataStream> stream = streams.next()) {
        // Nine columns hold "#Strings", 8 characters long, with one to spare.
        out.text("    ")
            .begin(Style::SectionName)
            .padded_name(stream->Name, 9)
            .end()
            .text(" offset ")
            .hex(stream->Offset, 8)
            .text(", size ")
            .hex(stream->Size, 8)
            .end_line();
    }
}

void clr_header(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR);
    out.key("clr_header").begin_object();
    // The enclosing object is opened before this test and closed after it, so the JSON stays
    // balanced when the directory cannot be decoded; the fields below are then left out.
    if (write_directory_location(out, where)) {
        const ClrHeader clr = decode_clr_header(file, where.offset);
        // The JSON counterpart of the text lambda: the pair becomes a nested object under the
        // field's name.
        const auto range = [&](std::string_view name, const DataDirectoryEntry& entry) {
            out.key(name)
                .begin_object()
                .key("VirtualAddress")
                .uint(entry.VirtualAddress)
                .key("Size")
                .uint(entry.Size)
                .end_object();
        };
        out.key("cb").uint(clr.cb);
        out.key("MajorRuntimeVersion").uint(clr.MajorRuntimeVersion);
        out.key("MinorRuntimeVersion").uint(clr.MinorRuntimeVersion);
        range("MetaData", clr.MetaData);
        // The raw value goes beside the names so that bits without a name are not lost to the
        // reader.
        out.key("Flags").uint(clr.Flags);
        out.key("Flags_names").texts(clr_flags_names(clr.Flags));
        out.key("EntryPointToken").uint(clr.EntryPointToken);
        range("Resources", clr.Resources);
        range("StrongNameSignature", clr.StrongNameSignature);
        range("CodeManagerTable", clr.CodeManagerTable);
        range("VTableFixups", clr.VTableFixups);
        range("ExportAddressTableJumps", clr.ExportAddressTableJumps);
        range("ManagedNativeHeader", clr.ManagedNativeHeader);
        // The key is written before the root is decoded, so exactly one value has to follow on
        // either branch: the object, or null when there is no root.
        out.key("metadata");
        if (const std::optional<MetadataRoot> root = decode_metadata_root(file, map, clr)) {
            out.begin_object();
            out.key("offset").uint(root->offset);
            out.key("MajorVersion").uint(root->MajorVersion);
            out.key("MinorVersion").uint(root->MinorVersion);
            out.key("Version").name(root->Version);
            out.key("Flags").uint(root->Flags);
            out.key("streams").begin_array();
            MetadataStreamCursor streams(file, *root);
            while (const std::optional<MetadataStream> stream = streams.next()) {
                // The stream object is opened here and closed at the end of the next statement;
                // the two belong together.
                out.begin_object().key("Name").name(stream->Name).key("Offset").uint(stream->Offset);
                out.key("Size").uint(stream->Size).end_object();
            }
            out.end_array();
            out.end_object();
        } else {
            out.null();
        }
    }
    out.end_object();
}

}  // namespace quillon
