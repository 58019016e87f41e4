/*
 * Writes each provenance block as one member of a JSON object that the caller has already opened.
 * A writer emits its key, then streams the value from the image to the sink while a decoder or
 * cursor reads it, so begin and end calls have to pair up on every path. Blocks reached through an
 * RVA are located first, and their contents follow only if the location allows decoding. Raw
 * numbers are kept beside the names decoded from them, and an optional part that is absent becomes
 * null instead of losing its key.
 */
#include "image/pe_format.h"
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
#include "report/format_names.h"
#include "report/provenance_blocks.h"

namespace quillon {
// Every entry object carries the same keys whatever its type: the payload parts and the CodeView
// record that an entry lacks are written as null, so a reader need not test for the keys.
// "entries" itself is missing when the directory could not be located.
void write_debug_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header,
                           JsonSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_DEBUG];
    const DirectoryLocation where = locate_directory(map, entry.VirtualAddress);
    out.key("debug_directory").begin_object();
    // where.offset is used only behind this check; the object is closed after it on both paths.
    if (write_directory_location(out, where)) {
        out.key("entries").begin_array();
        DebugDirectoryCursor entries(image, where.offset, entry.Size);
        while (const std::optional<DebugEntry> e = entries.next()) {
            out.begin_object();
            out.key("Characteristics").uint(e->Characteristics);
            out.key("TimeDateStamp").uint(e->TimeDateStamp);
            out.key("MajorVersion").uint(e->MajorVersion);
            out.key("MinorVersion").uint(e->MinorVersion);
            out.key("Type").uint(e->Type);
            // A type without a known name gives null here, and the number written just before
            // still identifies it.
            out.key("type_name").text_or_null(debug_type_name(e->Type));
            out.key("SizeOfData").uint(e->SizeOfData);
            out.key("AddressOfRawData").uint(e->AddressOfRawData);
            out.key("PointerToRawData").uint(e->PointerToRawData);
            // Decoded for every entry, whatever its type: the optionals in the result say which
            // payload was found, so no switch on Type is needed here.
            const DebugPayload payload = decode_debug_payload(image, *e);
            out.key("repro_hash");
            if (payload.repro_hash) {
                out.hex_bytes(bytes_of(*payload.repro_hash));
            } else {
                out.null();
            }
            out.key("ex_dll_characteristics");
            if (payload.ex_dll_characteristics) {
                out.begin_object();
                out.key("value").uint(*payload.ex_dll_characteristics);
                out.key("names").texts(ex_dll_characteristics_names(*payload.ex_dll_characteristics));
                out.end_object();
            } else {
                out.null();
            }
            out.key("vc_feature");
            if (const std::optional<VcFeatureCounts> vc = payload.vc_feature) {
                out.begin_object();
                out.key("pre_vc11").uint(vc->pre_vc11);
                out.key("c_cpp").uint(vc->c_cpp);
                out.key("gs").uint(vc->gs);
                out.key("sdl").uint(vc->sdl);
                out.key("guard_n").uint(vc->guard_n);
                out.end_object();
            } else {
                out.null();
            }
            out.key("codeview");
            if (const std::optional<CodeViewRecord> cv = decode_codeview(image, *e)) {
                out.begin_object();
                out.key("signature").text(cv->signature);
                out.key("guid");
                // Only the RSDS form is identified by a GUID, so any other signature gives null.
                // nb10_signature below is written for both forms; a reader has to go by
                // "signature" to know which of the two identifies the PDB.
                if (cv->signature == "RSDS") {
                    out.text(guid_text(cv->guid));
                } else {
                    out.null();
                }
                out.key("nb10_signature").uint(cv->nb10_signature);
                out.key("Age").uint(cv->Age);
                // The path is bytes out of the image, so it goes through name() and not text(),
                // like the stream names and the metadata version further down.
                out.key("PdbFileName").name(cv->PdbFileName);
                out.key("symbol_server_key").text(symbol_server_key(*cv));
                out.end_object();
            } else {
                out.null();
            }
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

// Writes the directory's fields and then its callback list. The fields hold virtual addresses, not
// RVAs, which is why the image base is needed to follow them and to give each callback an RVA.
void write_tls_directory(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const DirectoryLocation where = locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress);
    out.key("tls_directory").begin_object();
    if (write_directory_location(out, where)) {
        // The address fields are 4 bytes wide in PE32 and 8 in PE32+, so the flag decides where
        // each later field is read.
        const TlsDirectory tls = decode_tls_directory(image, where.offset, header.is_pe32_plus);
        // Addresses go out through hex64 and not uint: many JSON readers hold numbers as doubles,
        // exact only up to 2^53, and a 64-bit address can exceed that.
        out.key("StartAddressOfRawData").hex64(tls.StartAddressOfRawData);
        out.key("EndAddressOfRawData").hex64(tls.EndAddressOfRawData);
        out.key("AddressOfIndex").hex64(tls.AddressOfIndex);
        out.key("AddressOfCallBacks").hex64(tls.AddressOfCallBacks);
        out.key("SizeOfZeroFill").uint(tls.SizeOfZeroFill);
        out.key("Characteristics").uint(tls.Characteristics);
        out.key("callbacks").begin_array();
        TlsCallbackCursor callbacks(image, map, tls, header.ImageBase, header.is_pe32_plus);
        while (const std::optional<std::uint64_t> callback = callbacks.next()) {
            out.begin_object();
            out.key("va").hex64(*callback);
            // Empty when the address does not lie in the image, and then "rva" is null. With an
            // image base of 0x140000000, a callback at 0x140001000 has RVA 0x1000, written as the
            // number 4096.
            const std::optional<std::uint32_t> rva = rva_of_address(*callback, header.ImageBase, header.is_pe32_plus);
            out.key("rva");
            rva ? out.uint(*rva) : out.null();
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

// There is no null form here: an image without an overlay still gets all four numbers, with a size
// of 0. The certificate range is a part of the overlay, not an addition to it, so the two sizes
// must not be summed.
void write_overlay(const ImageBuffer& image, const OptionalHeader& header, const SectionTable& sections,
                   JsonSink& out) {
    const Overlay overlay = locate_overlay(image.size(), header, sections);
    out.key("overlay").begin_object();
    out.key("offset").uint(overlay.offset);
    out.key("size").uint(overlay.size);
    out.key("certificate_offset").uint(overlay.certificate_offset);
    out.key("certificate_size").uint(overlay.certificate_size);
    out.end_object();
}

void write_rich_header(const ImageBuffer& image, const DosHeader& dos, JsonSink& out) {
    // The Rich header sits between the DOS header and the PE header, so e_lfanew marks the end of
    // the region that can hold it.
    const std::optional<RichHeader> rich = find_rich_header(image, dos.e_lfanew);
    out.key("rich_header");
    // The key is already out, so null has to follow before returning; a key without a value would
    // break the JSON.
    if (!rich) {
        out.null();
        return;
    }
    out.begin_object();
    out.key("offset").uint(rich->offset);
    out.key("key").uint(rich->key);
    out.key("computed_key").uint(rich->computed_key);
    // The stored key doubles as a checksum. Both values are written above, so a reader can see by
    // what they differ and not just that they do.
    out.key("key_matches").boolean(rich->key == rich->computed_key);
    out.key("entries").begin_array();
    for (std::uint64_t i = 0; i < rich->entry_count; ++i) {
        // Entries are decoded by index as they are written; no list of them is built.
        const RichEntry entry = rich_entry(image, *rich, i);
        out.begin_object().key("product_id").uint(entry.product_id).key("build").uint(entry.build);
        out.key("count").uint(entry.count).end_object();
    }
    out.end_array();
    out.end_object();
}

// The security directory is the exception among the data directories: its VirtualAddress is a file
// offset, not an RVA. That is why this writer takes no RvaMap and does not call locate_directory.
void write_certificates(const ImageBuffer& image, const OptionalHeader& header, JsonSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    out.key("certificates").begin_object();
    out.key("offset").uint(entry.VirtualAddress);
    out.key("size").uint(entry.Size);
    out.key("entries").begin_array();
    // A zero in either field means no table. The array is opened before this test and closed after
    // it, so "entries" is then empty but present, next to the raw offset and size.
    if (entry.VirtualAddress != 0 && entry.Size != 0) {
        CertificateCursor certificates(image, entry.VirtualAddress, entry.Size);
        while (const std::optional<Certificate> c = certificates.next()) {
            out.begin_object();
            out.key("offset").uint(c->offset);
            out.key("dwLength").uint(c->dwLength);
            out.key("wRevision").uint(c->wRevision);
            out.key("wCertificateType").uint(c->wCertificateType);
            out.key("type_name").text_or_null(certificate_type_name(c->wCertificateType));
            out.end_object();
        }
    }
    out.end_array();
    out.end_object();
}

// Writes every entry of every block, so the output grows with the number of fixups; the text
// report prints counts per type instead.
void write_relocations(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_BASERELOC];
    const DirectoryLocation where = locate_directory(map, entry.VirtualAddress);
    out.key("base_relocations").begin_object();
    if (write_directory_location(out, where)) {
        out.key("blocks").begin_array();
        // The directory's size bounds the walk over the blocks, each of which gives its own length
        // in SizeOfBlock.
        RelocationBlockCursor blocks(image, where.offset, entry.Size);
        while (const std::optional<RelocationBlock> block = blocks.next()) {
            out.begin_object();
            out.key("VirtualAddress").uint(block->VirtualAddress);
            out.key("SizeOfBlock").uint(block->SizeOfBlock);
            out.key("entries").begin_array();
            for (std::uint32_t i = 0; i < block->entry_count; ++i) {
                const std::uint16_t value = relocation_entry(image, *block, i);
                // An entry packs the type in its top 4 bits and the offset within the page in the
                // low 12: 0xa123 gives type 10 and offset 0x123, written as 291. The address to
                // fix up is the block's VirtualAddress plus that offset. Padding entries, type 0,
                // are not filtered out.
                out.begin_object().key("type").uint(value >> 12).key("offset").uint(value & 0xfff).end_object();
            }
            out.end_array();
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

// Takes no image because no entry is read: the count is worked out from the directory's size
// alone. Unlike the other located directories, "size" and "function_entries" are written even if
// the location gives nothing to decode.
void write_exception_directory(const RvaMap& map, const FileHeader& file_header, const OptionalHeader& header,
                               JsonSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    const DirectoryLocation where = locate_directory(map, entry.VirtualAddress);
    out.key("exception_directory").begin_object();
    write_directory_location(out, where);
    out.key("size").uint(entry.Size);
    const std::uint32_t size = runtime_function_size(file_header.Machine);
    out.key("function_entries");
    // A size of 0 stands for a machine whose layout is not known, and testing it also guards the
    // division. For x64, a directory of 288 bytes gives 288 / 12 = 24 entries; a remainder shorter
    // than an entry is dropped.
    if (size != 0 && where.place == DirectoryLocation::Place::At) {
        out.uint(entry.Size / size);
    } else {
        out.null();
    }
    out.end_object();
}

// Writes the header's fields, then the metadata root that its MetaData range points to, as a
// nested object with the list of streams.
void write_clr_header(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const DirectoryLocation where = locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR].VirtualAddress);
    out.key("clr_header").begin_object();
    if (write_directory_location(out, where)) {
        const ClrHeader clr = decode_clr_header(image, where.offset);
        // The ranges are written as stored, an RVA and a size, without being mapped to file
        // offsets.
        const auto range = [&](std::string_view name, const DataDirectoryEntry& entry) {
            out.key(name).begin_object().key("VirtualAddress").uint(entry.VirtualAddress).key("Size").uint(entry.Size)
                .end_object();
        };
        out.key("cb").uint(clr.cb);
        out.key("MajorRuntimeVersion").uint(clr.MajorRuntimeVersion);
        out.key("MinorRuntimeVersion").uint(clr.MinorRuntimeVersion);
        range("MetaData", clr.MetaData);
        out.key("Flags").uint(clr.Flags);
        out.key("Flags_names").texts(clr_flags_names(clr.Flags));
        out.key("EntryPointToken").uint(clr.EntryPointToken);
        range("Resources", clr.Resources);
        range("StrongNameSignature", clr.StrongNameSignature);
        range("CodeManagerTable", clr.CodeManagerTable);
        range("VTableFixups", clr.VTableFixups);
        range("ExportAddressTableJumps", clr.ExportAddressTableJumps);
        range("ManagedNativeHeader", clr.ManagedNativeHeader);
        out.key("metadata");
        // A header without a readable root still keeps its fields above; only "metadata" becomes
        // null.
        if (const std::optional<MetadataRoot> root = decode_metadata_root(image, map, clr)) {
            out.begin_object();
            out.key("offset").uint(root->offset);
            out.key("MajorVersion").uint(root->MajorVersion);
            out.key("MinorVersion").uint(root->MinorVersion);
            out.key("Version").name(root->Version);
            out.key("Flags").uint(root->Flags);
            out.key("streams").begin_array();
            MetadataStreamCursor streams(image, *root);
            while (const std::optional<MetadataStream> stream = streams.next()) {
                // A stream's Offset counts from the metadata root, not from the start of the file:
                // with the root at 0x800, an Offset of 0x6c means file offset 0x86c.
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

// The fields come from a table held by the decoder, not from code here. Only those that fit in the
// structure's stated Size are in config.values, so the keys under "fields" differ between images,
// and a missing key means the field is not there, not that it is zero.
void write_load_config(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const DirectoryLocation where = locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG].VirtualAddress);
    out.key("load_config").begin_object();
    if (write_directory_location(out, where)) {
        const LoadConfig config = decode_load_config(image, where.offset, header.is_pe32_plus);
        out.key("Size").uint(config.Size);
        out.key("fields").begin_object();
        for (const LoadConfigValue& v : config.values) {
            out.key(v.field->name);
            if (v.field->pointer) {
                out.hex64(v.value);
            } else {
                out.uint(v.value);
            }
            // The names follow as a further member of "fields", so a reader looping over that
            // object meets one list among the scalar values. The field is 32 bits wide, so the
            // cast loses nothing.
            if (std::string_view(v.field->name) == "GuardFlags") {
                out.key("GuardFlags_names").texts(guard_flags_names(static_cast<std::uint32_t>(v.value)));
            }
        }
        out.end_object();
    }
    out.end_object();
}

void write_warnings(const ImageBuffer& image, const RvaMap& map, const DosHeader& dos, const FileHeader& file_header,
                    const OptionalHeader& header, const SectionTable& sections, JsonSink& out) {
    out.key("warnings").begin_array();
    // Uses the same find_warnings call as the text report, so both list the same findings in the
    // same order. With no findings the array is empty, not missing.
    for (const Finding& finding : find_warnings(image, map, dos, file_header, header, sections)) {
        out.begin_object().key("name").text(finding.name).key("evidence").name(finding.evidence).end_object();
    }
    out.end_array();
}

}  // namespace quillon
