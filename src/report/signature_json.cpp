#include <string>

#include "image/pe_format.h"
#include "pe/signatures.h"
#include "report/signature_blocks.h"
#include "report/signature_names.h"

namespace quillon {
namespace {

void write_time(JsonSink& out, const char* key, const std::optional<CivilTime>& time) {
    out.key(key);
    if (time) {
        out.text(civil_time_text(*time));
    } else {
        out.null();
    }
}

// The name as the text report prints it (inert already), and beside it
// each attribute on its own: its type, OID, bare value and RDN.
void write_name(JsonSink& out, const char* key, const char* attributes_key, const DistinguishedName& name) {
    out.key(key).text(distinguished_name_text(name));
    out.key(attributes_key).begin_array();
    for (const NameAttribute& attribute : name) {
        out.entry();
        out.begin_object();
        out.key("type").name(attribute_type_text(attribute.oid));
        out.key("oid").name(attribute.oid);
        out.key("value").name(attribute.value);
        out.key("rdn").uint(attribute.rdn);
        out.end_object();
    }
    out.end_array();
}

void write_signature(const Signature& signature, ImageDigests& digests, JsonSink& out) {
    const SignedDataDetails& d = signature.details;
    out.begin_object();
    out.key("error");
    if (d.error.empty()) {
        out.null();
    } else {
        out.text(d.error);
    }
    out.key("digest_algorithm").name(d.digest_algorithm_oid);
    out.key("digest_algorithm_name").text_or_null(digest_oid_name(d.digest_algorithm_oid));
    out.key("signed_digest").text(hex_text(d.signed_digest));
    const DigestComparison comparison = compare_digest(d, digests);
    out.key("computed_digest");
    if (comparison.check == DigestCheck::not_computed) {
        out.null();
    } else {
        out.text(hex_text(comparison.computed));
    }
    out.key("digest_matches");
    if (comparison.check == DigestCheck::not_computed) {
        out.null();
    } else {
        out.boolean(comparison.check == DigestCheck::matches);
    }
    out.key("signers").begin_array();
    for (const SignerDetails& signer : d.signers) {
        out.entry();
        out.begin_object();
        write_name(out, "issuer", "issuer_attributes", signer.issuer);
        out.key("serial").text(serial_text(signer.serial));
        write_time(out, "signing_time", signer.signing_time);
        write_time(out, "countersignature_time", signer.countersignature_time);
        write_time(out, "timestamp_time", signer.timestamp_time);
        out.end_object();
    }
    out.end_array();
    out.key("certificates").begin_array();
    for (const CertificateDetails& certificate : d.certificates) {
        out.entry();
        out.begin_object();
        write_name(out, "subject", "subject_attributes", certificate.subject);
        write_name(out, "issuer", "issuer_attributes", certificate.issuer);
        out.key("serial").text(serial_text(certificate.serial));
        write_time(out, "not_before", certificate.not_before);
        write_time(out, "not_after", certificate.not_after);
        out.end_object();
    }
    out.end_array();
    out.key("nested").begin_array();
    for (const Signature& nested : signature.nested) {
        out.entry();
        write_signature(nested, digests, out);
    }
    out.end_array();
    out.key("nesting_cut").boolean(signature.nesting_cut);
    out.end_object();
}

}  // namespace

void write_signatures(const ImageBuffer& image, const HeaderOffsets& offsets, const OptionalHeader& header,
                      JsonSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    out.key("signatures").begin_array();
    if (entry.VirtualAddress != 0 && entry.Size != 0) {
        ImageDigests digests(image, offsets, header);
        SignatureCursor entries(image, entry.VirtualAddress, entry.Size);
        while (const std::optional<SignatureEntry> e = entries.next()) {
            out.entry();
            out.begin_object();
            out.key("offset").uint(e->certificate.offset);
            out.key("wCertificateType").uint(e->certificate.wCertificateType);
            out.key("runs_past_table").boolean(e->runs_past_table);
            out.key("signature");
            if (e->signature) {
                write_signature(*e->signature, digests, out);
            } else {
                out.null();
            }
            out.end_object();
        }
    }
    out.end_array();
}

}  // namespace quillon
