/*
 * Prints the provenance blocks as text for a person to read. Each printer deals with absence
 * first: it prints a short line or a heading and returns, and only then decodes and formats. The
 * decoders and cursors are the ones the JSON writers use, so a change in what they yield shows in
 * both, while wording, column widths and grouping are settled here. Parts an image lacks are
 * mostly left out, where JSON would give null. Each begin(Style) needs its end(), or the style
 * would run on into the text after it.
 */
#include "image/pe_format.h"
#include <map>

#include "crypto/digest.h"
#include "pe/certificates.h"
#include "pe/clr.h"
#include "pe/findings.h"
#include "pe/load_config.h"
#include "pe/debug_directory.h"
#include "pe/relocations.h"
#include "pe/rich_header.h"
#include "pe/directory.h"
#include "pe/overlay.h"
#include "pe/tls.h"
#include "report/directory_heading.h"
#include "report/provenance_blocks.h"
#include "report/format_names.h"
#include "report/stages.h"

namespace quillon {
// Each entry takes two lines, followed by one more for each payload part or CodeView record that
// was found in it; an entry with none of them prints just the two.
void print_debug_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header,
                           TextSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_DEBUG];
    // Prints the heading in either case and yields whether there is a directory to decode.
    // to_offset below is reached only for an address that was located.
    if (!print_directory_heading(out, "Debug directory", locate_directory(map, entry.VirtualAddress))) return;
    DebugDirectoryCursor entries(image, map.to_offset(entry.VirtualAddress), entry.Size);
    unsigned index = 0;
    while (const std::optional<DebugEntry> e = entries.next()) {
        // Null for a type without a known name. The number printed after the name then keeps the
        // entry identifiable.
        const char* type = debug_type_name(e->Type);
        // The stamp is shown raw as well as a date, since a reproducible build may store a hash
        // there, and the date is then no real time.
        out.text("  [").decimal(index++).text("] ").begin(Style::Decoded).text(type ? type : "unknown").end()
            .text(" (").decimal(e->Type).text("): TimeDateStamp ").hex(e->TimeDateStamp, 8).text(" (")
            .text(timestamp_text(e->TimeDateStamp)).text("), Version ").decimal(e->MajorVersion).text(".")
            .decimal(e->MinorVersion).end_line();
        // AddressOfRawData is an RVA and PointerToRawData a file offset, so the two usually differ
        // for the same data.
        out.text("      SizeOfData ").hex(e->SizeOfData, 8).text(", AddressOfRawData ").hex(e->AddressOfRawData, 8)
            .text(", PointerToRawData ").hex(e->PointerToRawData, 8).end_line();
        const DebugPayload payload = decode_debug_payload(image, *e);
        if (payload.repro_hash) {
            out.text("      repro hash ").begin(Style::Decoded).hex_bytes(bytes_of(*payload.repro_hash)).end()
                .end_line();
        }
        if (payload.ex_dll_characteristics) {
            out.text("      extended DLL characteristics ").hex(*payload.ex_dll_characteristics, 8);
            const std::vector<std::string> names = ex_dll_characteristics_names(*payload.ex_dll_characteristics);
            // With no named bit set the hex value stands alone; the test avoids an empty pair of
            // parentheses.
            if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
            out.end_line();
        }
        if (const std::optional<VcFeatureCounts> vc = payload.vc_feature) {
            out.text("      VC features: pre-VC++ 11.00 ").decimal(vc->pre_vc11).text(", C/C++ ").decimal(vc->c_cpp)
                .text(", /GS ").decimal(vc->gs).text(", /sdl ").decimal(vc->sdl).text(", guardN ")
                .decimal(vc->guard_n).end_line();
        }
        if (const std::optional<CodeViewRecord> cv = decode_codeview(image, *e)) {
            out.text("      ").text(cv->signature).text(" ");
            // An RSDS record is tied to its PDB by a GUID, the older form by a 32-bit signature,
            // so just the one that applies is printed.
            if (cv->signature == "RSDS") {
                out.begin(Style::Decoded).text(guid_text(cv->guid)).end();
            } else {
                out.text("signature ").hex(cv->nb10_signature, 8);
            }
            out.text(", Age ").decimal(cv->Age).text(", PDB '").begin(Style::Decoded).name(cv->PdbFileName).end()
                .text("', symbol server key ").text(symbol_server_key(*cv)).end_line();
        }
    }
}

// Prints the fields as stored, then one line per callback with its virtual address and, where it
// has one, its RVA.
void print_tls_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out) {
    const DirectoryLocation where = locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress);
    if (!print_directory_heading(out, "TLS directory", where)) return;
    const TlsDirectory tls = decode_tls_directory(image, where.offset, header.is_pe32_plus);
    // Address fields are 8 bytes in PE32+ and 4 in PE32, at two hex digits a byte. SizeOfZeroFill
    // and Characteristics are 32 bits in both, hence their fixed width of 8.
    const int digits = header.is_pe32_plus ? 16 : 8;
    const auto field = [&](std::string_view label, std::uint64_t value, int width) {
        out.text("  ").text(label).begin(Style::Number).hex(value, width).end().end_line();
    };
    field("StartAddressOfRawData : ", tls.StartAddressOfRawData, digits);
    field("EndAddressOfRawData   : ", tls.EndAddressOfRawData, digits);
    field("AddressOfIndex        : ", tls.AddressOfIndex, digits);
    field("AddressOfCallBacks    : ", tls.AddressOfCallBacks, digits);
    field("SizeOfZeroFill        : ", tls.SizeOfZeroFill, 8);
    field("Characteristics       : ", tls.Characteristics, 8);
    // The callback array is named by a virtual address, so the cursor needs the image base to turn
    // it into an RVA and the map to turn that into a file offset.
    TlsCallbackCursor callbacks(image, map, tls, header.ImageBase, header.is_pe32_plus);
    while (const std::optional<std::uint64_t> callback = callbacks.next()) {
        out.text("  callback ").begin(Style::Number).hex(*callback, digits).end();
        // With an image base of 0x400000, a callback at 0x401000 prints RVA 0x1000. An address
        // with no RVA is still listed, marked as outside the image.
        if (const std::optional<std::uint32_t> rva = rva_of_address(*callback, header.ImageBase, header.is_pe32_plus)) {
            out.text(" (RVA ").hex(*rva, 8).text(")").end_line();
        } else {
            out.text(" (outside the image)").end_line();
        }
    }
}

void print_overlay(const ImageBuffer& image, const OptionalHeader& header, const SectionTable& sections,
                   TextSink& out) {
    const Overlay overlay = locate_overlay(image.size(), header, sections);
    // Size 0 is how locate_overlay reports that there is none; the offset is then not printed.
    if (overlay.size == 0) {
        out.text("Overlay: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Overlay").text(": ").begin(Style::Number).decimal(overlay.size).end()
        .text(" bytes at offset ").hex(overlay.offset, 8);
    // The certificate table is counted in the overlay's size, hence "of which": in an overlay of
    // 10000 bytes with a table of 8000, other data takes 2000.
    if (overlay.certificate_size != 0) {
        out.text(", of which the certificate table: ").decimal(overlay.certificate_size).text(" bytes at offset ")
            .hex(overlay.certificate_offset, 8);
    }
    out.end_line();
}

// The 0 for any other machine is a signal and not a size. Both the text and the JSON form of the
// exception directory test for it before dividing, and a new caller has to do the same.
std::uint32_t runtime_function_size(std::uint16_t machine) {
    switch (machine) {
        case 0x8664: return 12;
        case 0xaa64:
        case 0xa641:
        case 0xa64e: return 8;
        default: return 0;
    }
}

// Prints the stored key with the verdict on its checksum, then one line per entry. The computed
// key is shown only when it differs, since otherwise it would repeat the stored one.
void print_rich_header(const ImageBuffer& image, const DosHeader& dos, TextSink& out) {
    const std::optional<RichHeader> rich = find_rich_header(image, dos.e_lfanew);
    if (!rich) {
        out.text("Rich header: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Rich header").text(": at ").hex(rich->offset, 8).text(", key ")
        .begin(Style::Number).hex(rich->key, 8).end();
    if (rich->key == rich->computed_key) {
        out.text(" (matches the checksum)").end_line();
    } else {
        out.text(" (does not match the checksum ").hex(rich->computed_key, 8).text(")").end_line();
    }
    for (std::uint64_t i = 0; i < rich->entry_count; ++i) {
        const RichEntry entry = rich_entry(image, *rich, i);
        // Product and build are 16 bits each: four hex digits hold the one, and five decimal
        // columns the other, up to 65535, so the counts line up.
        out.text("  product ").begin(Style::Number).hex(entry.product_id, 4).end().text(" build ")
            .decimal(entry.build, 5).text(" count ").decimal(entry.count).end_line();
    }
}

// VirtualAddress is a file offset in this directory, as the printed label says, so it goes to the
// cursor without passing through an RvaMap.
void print_certificates(const ImageBuffer& image, const OptionalHeader& header, TextSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    if (entry.VirtualAddress == 0 || entry.Size == 0) {
        out.text("Certificate table: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Certificate table").text(": ").decimal(entry.Size).text(" bytes at file offset ")
        .hex(entry.VirtualAddress, 8).end_line();
    CertificateCursor certificates(image, entry.VirtualAddress, entry.Size);
    unsigned index = 0;
    while (const std::optional<Certificate> c = certificates.next()) {
        // Both lookups give null for a value they have no name for, so each needs its own fallback
        // before it is printed.
        const char* revision = certificate_revision_name(c->wRevision);
        const char* type = certificate_type_name(c->wCertificateType);
        out.text("  [").decimal(index++).text("] offset ").hex(c->offset, 8).text(", dwLength ").hex(c->dwLength, 8)
            .text(", wRevision ").hex(c->wRevision, 4).text(" (").text(revision ? revision : "unknown")
            .text("), wCertificateType ").decimal(c->wCertificateType).text(" (")
            .styled(Style::Decoded, type ? type : "unknown").text(")").end_line();
    }
}

// Sums up where the JSON form lists: one line per block with its entries counted by type, then a
// closing line with the number of blocks and the totals over all of them.
void print_relocations(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_BASERELOC];
    if (!print_directory_heading(out, "Base relocations", locate_directory(map, entry.VirtualAddress))) return;
    RelocationBlockCursor blocks(image, map.to_offset(entry.VirtualAddress), entry.Size);
    // An ordered map, so types come out by ascending number on every line. The totals are 64 bits
    // wide because they add up the 32-bit counts of all blocks.
    std::map<unsigned, std::uint64_t> totals;
    std::uint64_t block_count = 0;
    while (const std::optional<RelocationBlock> block = blocks.next()) {
        ++block_count;
        std::map<unsigned, std::uint32_t> types;
        // The type is the top 4 bits of an entry. Entries 0xa010, 0xa018 and 0x0000 count as type
        // 0 once and type 10 twice, and type 0 is printed first; padding entries are counted like
        // the rest.
        for (std::uint32_t i = 0; i < block->entry_count; ++i) ++types[relocation_entry(image, *block, i) >> 12];
        out.text("  page ").hex(block->VirtualAddress, 8).text(": ").decimal(block->entry_count).text(" entries");
        // Opens the parenthesis before the first type and turns into a comma after it. A block
        // without entries never prints it, which is why the closing one depends on types.empty()
        // too.
        const char* separator = " (";
        for (const auto& [type, count] : types) {
            out.text(separator).text(relocation_type_name(type)).text(" ").decimal(count);
            separator = ", ";
            totals[type] += count;
        }
        if (!types.empty()) out.text(")");
        out.end_line();
    }
    // Reached even if the cursor yields nothing, and then reads "0 blocks" with no types after it.
    out.text("  ").decimal(block_count).text(" blocks");
    for (const auto& [type, count] : totals) out.text(", ").text(relocation_type_name(type)).text(" ").decimal(count);
    out.end_line();
}

void print_exception_directory(const RvaMap& map, const FileHeader& file_header, const OptionalHeader& header,
                               TextSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    if (!print_directory_heading(out, "Exception directory", locate_directory(map, entry.VirtualAddress))) return;
    // The test for 0 also guards the division. A directory of 48 bytes counts 4 entries on x64 and
    // 6 on ARM64; for a machine with no known entry size the byte count is printed instead.
    if (const std::uint32_t size = runtime_function_size(file_header.Machine)) {
        out.text("  ").decimal(entry.Size / size).text(" function entries of ").decimal(size).text(" bytes")
            .end_line();
    } else {
        out.text("  ").hex(entry.Size, 8).text(" bytes (entries not counted for this machine)").end_line();
    }
}

// Prints the header's fields, then follows MetaData to the metadata root and lists its streams.
// The lines already printed stand if no root is found.
void print_clr_header(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out) {
    const DirectoryLocation where = locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR].VirtualAddress);
    if (!print_directory_heading(out, "CLR header", where)) return;
    const ClrHeader clr = decode_clr_header(image, where.offset);
    // Prints an RVA and a size as stored; a range that is not in use shows as two zeros.
    const auto range = [&](std::string_view label, const DataDirectoryEntry& entry) {
        out.text("  ").text(label).hex(entry.VirtualAddress, 8).text(", ").hex(entry.Size, 8).text(" bytes").end_line();
    };
    out.text("  cb                      : ").decimal(clr.cb).end_line();
    out.text("  RuntimeVersion          : ").decimal(clr.MajorRuntimeVersion).text(".")
        .decimal(clr.MinorRuntimeVersion).end_line();
    range("MetaData                : ", clr.MetaData);
    out.text("  Flags                   : ").begin(Style::Number).hex(clr.Flags, 8).end();
    const std::vector<std::string> flags = clr_flags_names(clr.Flags);
    if (!flags.empty()) out.text(" (").styled(Style::Decoded, joined(flags)).text(")");
    out.end_line();
    out.text("  EntryPointToken         : ").hex(clr.EntryPointToken, 8).end_line();
    range("Resources               : ", clr.Resources);
    range("StrongNameSignature     : ", clr.StrongNameSignature);
    range("CodeManagerTable        : ", clr.CodeManagerTable);
    range("VTableFixups            : ", clr.VTableFixups);
    range("ExportAddressTableJumps : ", clr.ExportAddressTableJumps);
    range("ManagedNativeHeader     : ", clr.ManagedNativeHeader);
    const std::optional<MetadataRoot> root = decode_metadata_root(image, map, clr);
    if (!root) {
        out.text("  metadata: (no BSJB root)").end_line();
        return;
    }
    // The number of streams is the one the root states, while the lines below come from what the
    // cursor yields.
    out.text("  metadata root at ").hex(root->offset, 8).text(": version '").begin(Style::Decoded).name(root->Version)
        .end().text("' (").decimal(root->MajorVersion).text(".").decimal(root->MinorVersion).text("), ")
        .decimal(root->Streams).text(" streams").end_line();
    MetadataStreamCursor streams(image, *root);
    while (const std::optional<MetadataStream> stream = streams.next()) {
        // Nine columns fit the standard stream names, the longest of which, "#Strings", has eight
        // characters. The offset is relative to the metadata root, not to the file.
        out.text("    ").begin(Style::SectionName).padded_name(stream->Name, 9).end().text(" offset ")
            .hex(stream->Offset, 8).text(", size ").hex(stream->Size, 8).end_line();
    }
}

// Prints the fields the decoder found room for, in its order; a field beyond the structure's
// stated size gets no line.
void print_load_config(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out) {
    const DirectoryLocation where = locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG].VirtualAddress);
    if (!print_directory_heading(out, "Load configuration", where)) return;
    const LoadConfig config = decode_load_config(image, where.offset, header.is_pe32_plus);
    const auto label = [&out](std::string_view name) {
        out.text("  ").text(name);
        // Pads names to 40 columns so the colons line up: "Size" gets 36 spaces. The test matters
        // because the subtraction is unsigned and would wrap to a huge count for a name longer
        // than 40; such a name just pushes its colon to the right.
        if (name.size() < 40) out.text(std::string(40 - name.size(), ' '));
        out.text(": ");
    };
    label("Size");
    out.begin(Style::Number).hex(config.Size, 8).end().text(" (").decimal(config.values.size())
        .text(" fields fit in it and in the file)").end_line();
    for (const LoadConfigValue& v : config.values) {
        label(v.field->name);
        // A field's width is in bytes and can differ between PE32 and PE32+. Two hex digits a byte
        // make an 8-byte pointer 16 digits long and a 2-byte field 4.
        const int width = header.is_pe32_plus ? v.field->width64 : v.field->width32;
        out.begin(Style::Number).hex(v.value, 2 * width).end();
        // Two fields get a reading after the hex: the flags their names, if a named bit is set,
        // and the stamp its date. Both are 32 bits wide, so the casts from the 64-bit value drop
        // nothing.
        if (std::string_view(v.field->name) == "GuardFlags") {
            const std::vector<std::string> names = guard_flags_names(static_cast<std::uint32_t>(v.value));
            if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
        } else if (std::string_view(v.field->name) == "TimeDateStamp") {
            out.text(" (").styled(Style::Decoded, timestamp_text(static_cast<std::uint32_t>(v.value))).text(")");
        }
        out.end_line();
    }
}

void print_warnings(const ImageBuffer& image, const RvaMap& map, const DosHeader& dos, const FileHeader& file_header,
                    const OptionalHeader& header, const SectionTable& sections, TextSink& out) {
    // Collected before printing, since whether there are any decides between the heading and the
    // "(none)" line.
    const std::vector<Finding> findings = find_warnings(image, map, dos, file_header, header, sections);
    if (findings.empty()) {
        out.text("Warnings: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Warnings").end_line();
    for (const Finding& finding : findings) {
        // The finding's name is printed as text, but its evidence goes through name(), as strings
        // taken from the image do.
        out.text("  ").styled(Style::Decoded, finding.name).text(": ").name(finding.evidence).end_line();
    }
}

}  // namespace quillon
