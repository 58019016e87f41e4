#include <string>

#include "image/pe_format.h"
#include "pe/signatures.h"
#include "report/signature_blocks.h"
#include "report/signature_names.h"

namespace quillon {
namespace {

void print_time_line(TextSink& out, const std::string& indent, const char* label,
                     const std::optional<CivilTime>& time) {
    if (!time) return;
    out.text(indent).text(label).styled(Style::Decoded, civil_time_text(*time)).end_line();
}

void print_name_line(TextSink& out, const std::string& indent, const char* label, const DistinguishedName& name) {
    // The name's text is inert already, its escapes included.
    out.text(indent).text(label).begin(Style::Decoded).text(distinguished_name_text(name)).end().end_line();
}

void print_signature(const Signature& signature, const std::string& indent, const std::string& label,
                     ImageDigests& digests, TextSink& out) {
    const SignedDataDetails& d = signature.details;
    out.text(indent).styled(Style::Heading, label).end_line();
    const std::string in = indent + "  ";
    if (!d.error.empty()) out.text(in).text("error           : ").text(d.error).end_line();
    if (!d.digest_algorithm_oid.empty()) {
        const char* name = digest_oid_name(d.digest_algorithm_oid);
        out.text(in).text("digest algorithm: ").begin(Style::Decoded).name(name ? name : d.digest_algorithm_oid)
            .end().end_line();
        out.text(in).text("signed digest   : ").text(hex_text(d.signed_digest)).end_line();
        const DigestComparison comparison = compare_digest(d, digests);
        if (comparison.check == DigestCheck::not_computed) {
            out.text(in).text("computed digest : (not computed for this algorithm)").end_line();
        } else {
            out.text(in).text("computed digest : ").text(hex_text(comparison.computed)).text(" (")
                .text(comparison.check == DigestCheck::matches ? "digest matches" : "does not match").text(")")
                .end_line();
        }
    }
    for (const SignerDetails& signer : d.signers) {
        print_name_line(out, in, "signer issuer   : ", signer.issuer);
        out.text(in).text("  serial        : ").text(serial_text(signer.serial)).end_line();
        print_time_line(out, in, "  signing time  : ", signer.signing_time);
        print_time_line(out, in, "  counter-signed: ", signer.countersignature_time);
        print_time_line(out, in, "  time stamp    : ", signer.timestamp_time);
    }
    for (const CertificateDetails& certificate : d.certificates) {
        print_name_line(out, in, "certificate     : ", certificate.subject);
        print_name_line(out, in, "  issuer        : ", certificate.issuer);
        out.text(in).text("  serial        : ").text(serial_text(certificate.serial)).end_line();
        print_time_line(out, in, "  not before    : ", certificate.not_before);
        print_time_line(out, in, "  not after     : ", certificate.not_after);
    }
    unsigned index = 0;
    for (const Signature& nested : signature.nested) {
        print_signature(nested, in, label + "." + std::to_string(++index), digests, out);
    }
    if (signature.nesting_cut) out.text(in).text("(signatures nested deeper are not decoded)").end_line();
}

}  // namespace

void print_signatures(const ImageBuffer& image, const HeaderOffsets& offsets, const OptionalHeader& header,
                      TextSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    if (entry.VirtualAddress == 0 || entry.Size == 0) {
        out.text("Signatures: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Signatures").text(" (digest integrity only: no certificate is verified or trusted)")
        .end_line();
    ImageDigests digests(image, offsets, header);
    SignatureCursor entries(image, entry.VirtualAddress, entry.Size);
    unsigned index = 0;
    while (const std::optional<SignatureEntry> e = entries.next()) {
        const char* type = certificate_type_name(e->certificate.wCertificateType);
        out.text("  [").decimal(index).text("] offset ").hex(e->certificate.offset, 8).text(", ")
            .styled(Style::Decoded, type ? type : "unknown type");
        if (e->runs_past_table) {
            out.text(": dwLength ").hex(e->certificate.dwLength, 8).text(" is not a whole entry in the table")
                .end_line();
        } else if (!e->signature) {
            out.text(": not a signature").end_line();
        } else {
            out.end_line();
            print_signature(*e->signature, "    ", "Signature " + std::to_string(index), digests, out);
        }
        ++index;
    }
}

}  // namespace quillon
