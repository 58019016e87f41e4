/*
 * Reports a PE image's TLS directory and its callbacks as text or JSON. Each function locates the
 * directory, decodes it at its file offset in the PE32 or PE32+ layout, and then lets a cursor
 * walk the callbacks, converting each address to an RVA where there is one. Nothing is decoded
 * unless the heading or location helper returns true.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/tls.h"
#include "report/directory_heading.h"

namespace quillon {

void tls_directory(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_TLS);
    if (!print_directory_heading(out, "TLS directory", where)) return;
    const TlsDirectory tls = decode_tls_directory(file, where.offset, header.is_pe32_plus);
    // Addresses are 64 bits wide in PE32+ and 32 in PE32, hence 16 or 8 hex digits. SizeOfZeroFill
    // and Characteristics are 32-bit in both, so they keep a fixed 8.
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
    TlsCallbackCursor callbacks(file, map, tls, header.ImageBase, header.is_pe32_plus);
    while (const std::optional<std::uint64_t> callback = callbacks.next()) {
        out.text("  callback ").begin(Style::Number).hex(*callback, digits).end();
        // Callbacks are virtual addresses, so the RVA is taken relative to ImageBase: with a base
        // of 0x140000000, a callback at 0x140001000 has RVA 0x1000. An address with no RVA is
        // still listed, marked as outside.
        if (const std::optional<std::uint32_t> rva = rva_of_address(*callback, header.ImageBase, header.is_pe32_plus)) {
            out.text(" (RVA ").hex(*rva, 8).text(")").end_line();
        } else {
            out.text(" (outside the image)").end_line();
        }
    }
}

void tls_directory(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const RvaMap& map = image.map();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_TLS);
    out.key("tls_directory").begin_object();
    // The object is opened before this call and closed after the branch, so it stays balanced when
    // there is no directory to decode; the field and callback keys are then absent, not null.
    if (write_directory_location(out, where)) {
        const TlsDirectory tls = decode_tls_directory(file, where.offset, header.is_pe32_plus);
        out.key("StartAddressOfRawData").hex64(tls.StartAddressOfRawData);
        out.key("EndAddressOfRawData").hex64(tls.EndAddressOfRawData);
        out.key("AddressOfIndex").hex64(tls.AddressOfIndex);
        out.key("AddressOfCallBacks").hex64(tls.AddressOfCallBacks);
        out.key("SizeOfZeroFill").uint(tls.SizeOfZeroFill);
        out.key("Characteristics").uint(tls.Characteristics);
        out.key("callbacks").begin_array();
        TlsCallbackCursor callbacks(file, map, tls, header.ImageBase, header.is_pe32_plus);
        while (const std::optional<std::uint64_t> callback = callbacks.next()) {
            out.begin_object();
            out.key("va").hex64(*callback);
            const std::optional<std::uint32_t> rva = rva_of_address(*callback, header.ImageBase, header.is_pe32_plus);
            out.key("rva");
            rva ? out.uint(*rva) : out.null();
            out.end_object();
        }
        out.end_array();
    }
    out.end_object();
}

}  // namespace quillon
