/*
 * Describes the certificate table of a PE image, once as text lines and once as a JSON object.
 * Both overloads take its place and size from the security directory entry, then let a
 * CertificateCursor step through the file and write one item for each certificate it yields.
 * Header fields alone are reported; no signature is decoded or verified here.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/certificates.h"

namespace quillon {

void certificates(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    // For this directory the PE format defines VirtualAddress as a file offset, not an RVA, so it
    // goes to the cursor without passing through the image's RvaMap.
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_SECURITY);
    if (entry.VirtualAddress == 0 || entry.Size == 0) {
        out.text("Certificate table: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Certificate table")
        .text(": ")
        .decimal(entry.Size)
        .text(" bytes at file offset ")
        .hex(entry.VirtualAddress, 8)
        .end_line();
    CertificateCursor certificates(file, entry.VirtualAddress, entry.Size);
    unsigned index = 0;
    while (const std::optional<Certificate> c = certificates.next()) {
        // Either lookup can give null for a value it has no name for, so null is replaced by
        // "unknown" below; the raw numbers are printed in both cases.
        const char* revision = certificate_revision_name(c->wRevision);
        const char* type = certificate_type_name(c->wCertificateType);
        out.text("  [")
            .decimal(index++)
            .text("] offset ")
            .hex(c->offset, 8)
            .text(", dwLength ")
            .hex(c->dwLength, 8)
            .text(", wRevision ")
            .hex(c->wRevision, 4)
            .text(" (")
            .text(revision ? revision : "unknown")
            .text("), wCertificateType ")
            .decimal(c->wCertificateType)
            .text(" (")
            .styled(Style::Decoded, type ? type : "unknown")
            .text(")")
            .end_line();
    }
}

void certificates(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_SECURITY);
    out.key("certificates").begin_object();
    out.key("offset").uint(entry.VirtualAddress);
    out.key("size").uint(entry.Size);
    out.key("entries").begin_array();
    // Without a table no cursor is created, yet offset, size and an empty entries array are still
    // written, so the object keeps one shape.
    if (entry.VirtualAddress != 0 && entry.Size != 0) {
        CertificateCursor certificates(file, entry.VirtualAddress, entry.Size);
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

}  // namespace quillon
