/*
 * Reports the debug directory of a PE image entry by entry, as text or JSON. A
 * DebugDirectoryCursor yields the entries, and each is printed with its raw fields before two
 * decoders look at the data it points to: decode_debug_payload for the reproducible-build hash,
 * extended DLL characteristics and VC feature counts, and decode_codeview for the reference to a
 * PDB. Each decoded part is optional; the text leaves out an absent one, while the JSON writes
 * null.
 */
#include "report/blocks.h"

#include "crypto/digest.h"
#include "image/pe_format.h"
#include "pe/debug_directory.h"
#include "pe/directory.h"
#include "report/directory_heading.h"
#include "report/format_names.h"

namespace quillon {

void debug_directory(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const RvaMap& map = image.map();
    // The raw entry is needed as well as the resolved location, because the cursor takes its byte
    // size to know where the entries end.
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_DEBUG);
    if (!print_directory_heading(out, "Debug directory", image.directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG))) return;
    // Created only after the heading helper has returned true, so the address is not translated
    // for a directory that cannot be walked.
    DebugDirectoryCursor entries(file, map.to_offset(entry.VirtualAddress), entry.Size);
    unsigned index = 0;
    while (const std::optional<DebugEntry> e = entries.next()) {
        // Null for a type number without a name; the number is printed beside "unknown" so that
        // the entry can still be identified.
        const char* type = debug_type_name(e->Type);
        // In a reproducible build TimeDateStamp can hold a hash instead of a time, in which case
        // the hex value has meaning and the date beside it does not.
        out.text("  [")
            .decimal(index++)
            .text("] ")
            .begin(Style::Decoded)
            .text(type ? type : "unknown")
            .end()
            .text(" (")
            .decimal(e->Type)
            .text("): TimeDateStamp ")
            .hex(e->TimeDateStamp, 8)
            .text(" (")
            .text(timestamp_text(e->TimeDateStamp))
            .text("), Version ")
            .decimal(e->MajorVersion)
            .text(".")
            .decimal(e->MinorVersion)
            .end_line();
        // In the PE format AddressOfRawData is an RVA and PointerToRawData a file offset, so the
        // two normally differ for the same data.
        out.text("      SizeOfData ")
            .hex(e->SizeOfData, 8)
            .text(", AddressOfRawData ")
            .hex(e->AddressOfRawData, 8)
            .text(", PointerToRawData ")
            .hex(e->PointerToRawData, 8)
            .end_line();
        // The fields of the payload are tested one by one, not as alternatives, so no order or
        // exclusion among them is assumed here.
        const DebugPayload payload = decode_debug_payload(file, *e);
        if (payload.repro_hash) {
            out.text("      repro hash ")
                .begin(Style::Decoded)
                .hex_bytes(bytes_of(*payload.repro_hash))
                .end()
                .end_line();
        }
        if (payload.ex_dll_characteristics) {
            out.text("      extended DLL characteristics ").hex(*payload.ex_dll_characteristics, 8);
            // Bits without a name give no text, and if none is named the parentheses are dropped;
            // the hex value is printed regardless.
            const std::vector<std::string> names = ex_dll_characteristics_names(*payload.ex_dll_characteristics);
            if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
            out.end_line();
        }
        if (const std::optional<VcFeatureCounts> vc = payload.vc_feature) {
            out.text("      VC features: pre-VC++ 11.00 ")
                .decimal(vc->pre_vc11)
                .text(", C/C++ ")
                .decimal(vc->c_cpp)
                .text(", /GS ")
                .decimal(vc->gs)
                .text(", /sdl ")
                .decimal(vc->sdl)
                .text(", guardN ")
                .decimal(vc->guard_n)
                .end_line();
        }
        // Decoding is attempted for each entry whatever its type, and an empty result means that
        // there is no CodeView record to print.
        if (const std::optional<CodeViewRecord> cv = decode_codeview(file, *e)) {
            out.text("      ").text(cv->signature).text(" ");
            // The signature decides which identity field applies: RSDS records carry a GUID, the
            // older NB10 form a 32-bit signature. Age and the PDB name are printed for both.
            if (cv->signature == "RSDS") {
                out.begin(Style::Decoded).text(guid_text(cv->guid)).end();
            } else {
                out.text("signature ").hex(cv->nb10_signature, 8);
            }
            out.text(", Age ")
                .decimal(cv->Age)
                .text(", PDB '")
                .begin(Style::Decoded)
                .name(cv->PdbFileName)
                .end()
                .text("', symbol server key ")
                .text(symbol_server_key(*cv))
                .end_line();
        }
    }
}

void debug_directory(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_DEBUG);
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG);
    out.key("debug_directory").begin_object();
    // When the location cannot be used, the "entries" key is left out altogether, which differs
    // from an empty array for a directory without entries.
    if (write_directory_location(out, where)) {
        out.key("entries").begin_array();
        DebugDirectoryCursor entries(file, where.offset, entry.Size);
        while (const std::optional<DebugEntry> e = entries.next()) {
            out.begin_object();
            out.key("Characteristics").uint(e->Characteristics);
            out.key("TimeDateStamp").uint(e->TimeDateStamp);
            out.key("MajorVersion").uint(e->MajorVersion);
            out.key("MinorVersion").uint(e->MinorVersion);
            out.key("Type").uint(e->Type);
            out.key("type_name").text_or_null(debug_type_name(e->Type));
            out.key("SizeOfData").uint(e->SizeOfData);
            out.key("AddressOfRawData").uint(e->AddressOfRawData);
            out.key("PointerToRawData").uint(e->PointerToRawData);
            const DebugPayload payload = decode_debug_payload(file, *e);
            // Here and for the three keys below, the key is written first and then exactly one
            // value, the data or null, so each entry has the same set of keys.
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
                // Unnamed bits can be found only through "value", since the list holds just the
                // names that are known.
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
            if (const std::optional<CodeViewRecord> cv = decode_codeview(file, *e)) {
                out.begin_object();
                out.key("signature").text(cv->signature);
                out.key("guid");
                // The GUID has meaning only in an RSDS record, so any other signature gives null
                // instead of a GUID that was not read from the file.
                if (cv->signature == "RSDS") {
                    out.text(guid_text(cv->guid));
                } else {
                    out.null();
                }
                // Unlike the GUID, this is written for RSDS records too, so a reader must look at
                // "signature" before using it.
                out.key("nb10_signature").uint(cv->nb10_signature);
                out.key("Age").uint(cv->Age);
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

}  // namespace quillon
