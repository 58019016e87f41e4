/*
 * Writes the "signatures" array, one object per entry of the certificate table. For an entry with
 * signed data, walk_signature drives a SignatureWriter whose callbacks stream straight into the
 * sink, so an array opened in one callback is closed in a later one. The output stays balanced
 * only if the calls come as begin, signers, certificates, each certificate, nested, the inner
 * signatures, then end. Absent values become null, so objects of one kind keep the same keys.
 */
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
    out.key(attributes_key);
    // Null marks attributes that were not decoded; an empty array would read as a name without
    // attributes. The text written above still gives the name's size in bytes.
    if (name.too_large != 0) {
        out.null();
        return;
    }
    out.begin_array();
    for (const NameAttribute& attribute : name.attributes) {
        out.begin_object();
        out.key("type").name(attribute_type_text(attribute.oid));
        out.key("oid").name(attribute.oid);
        out.key("value").name(attribute.value);
        // Attributes with the same number belong to one multi-valued RDN: values 0, 1, 1 go with a
        // text like "CN=a, O=b + OU=c".
        out.key("rdn").uint(attribute.rdn);
        out.end_object();
    }
    out.end_array();
}

// Each signature as an object, those nested in it inside its "nested".
class SignatureWriter : public SignatureVisitor {
public:
    SignatureWriter(ImageDigests& digests, JsonSink& out) : digests_(digests), out_(out) {}

    // Leaves the object and its "signers" array open for the callbacks that follow. The level is
    // ignored because nesting shows in the JSON structure itself.
    void begin(const SignedData& d, int) override {
        out_.begin_object();
        out_.key("error");
        // An error does not end the object early: the digest members below are written as well,
        // from whatever the signed data holds.
        if (d.error().empty()) {
            out_.null();
        } else {
            out_.text(d.error());
        }
        out_.key("digest_algorithm").name(d.digest_algorithm_oid());
        out_.key("digest_algorithm_name").text_or_null(digest_oid_name(d.digest_algorithm_oid()));
        out_.key("signed_digest").text(hex_text(d.signed_digest()));
        const DigestComparison comparison = compare_digest(d, digests_);
        out_.key("computed_digest");
        if (comparison.check == DigestCheck::not_computed) {
            out_.null();
        } else {
            out_.text(hex_text(comparison.computed));
        }
        out_.key("digest_matches");
        // Null here means that no comparison was made, while false means that a digest was
        // computed and differs. Readers must not treat the two alike.
        if (comparison.check == DigestCheck::not_computed) {
            out_.null();
        } else {
            out_.boolean(comparison.check == DigestCheck::matches);
        }
        out_.key("signers").begin_array();
    }

    void signer(const SignerDetails& signer) override {
        out_.begin_object();
        write_name(out_, "issuer", "issuer_attributes", signer.issuer);
        out_.key("serial").text(serial_text(signer.serial));
        write_time(out_, "signing_time", signer.signing_time);
        write_time(out_, "countersignature_time", signer.countersignature_time);
        write_time(out_, "timestamp_time", signer.timestamp_time);
        out_.end_object();
    }

    // Ends "signers", which is open since begin(), even when no signer was reported.
    bool certificates() override {
        out_.end_array();
        out_.key("certificates").begin_array();
        return true;
    }

    void certificate(const CertificateDetails& certificate) override {
        out_.begin_object();
        if (!certificate.decoded) {
            out_.key("error").text("not an X.509 certificate");
            // The same keys as the decoded branch below writes. A member added there has to be
            // added to this list too.
            for (const char* key : {"subject", "subject_attributes", "issuer", "issuer_attributes", "serial",
                                    "not_before", "not_after"}) {
                out_.key(key).null();
            }
            out_.end_object();
            return;
        }
        out_.key("error").null();
        write_name(out_, "subject", "subject_attributes", certificate.subject);
        write_name(out_, "issuer", "issuer_attributes", certificate.issuer);
        out_.key("serial").text(serial_text(certificate.serial));
        write_time(out_, "not_before", certificate.not_before);
        write_time(out_, "not_after", certificate.not_after);
        out_.end_object();
    }

    // Each inner signature's begin() and end() then write a whole object into this array.
    void nested() override {
        out_.end_array();
        out_.key("nested").begin_array();
    }

    // The array closed here is the one nested() opened, so nested() has to run even for a
    // signature with nothing inside it.
    void end(bool nesting_cut) override {
        out_.end_array();
        out_.key("nesting_cut").boolean(nesting_cut);
        out_.end_object();
    }

private:
    ImageDigests& digests_;
    JsonSink& out_;
};

}  // namespace

void write_signatures(const ImageBuffer& image, const OptionalHeader& header, ImageDigests& digests, JsonSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    out.key("signatures").begin_array();
    // This directory's VirtualAddress is a file offset rather than an RVA, so it goes to the
    // cursor without any mapping. With either field zero the member is still written, as an empty
    // array.
    if (entry.VirtualAddress != 0 && entry.Size != 0) {
        SignatureCursor entries(image, entry.VirtualAddress, entry.Size);
        while (const std::optional<SignatureEntry> e = entries.next()) {
            out.begin_object();
            out.key("offset").uint(e->certificate.offset);
            out.key("wCertificateType").uint(e->certificate.wCertificateType);
            out.key("runs_past_table").boolean(e->runs_past_table);
            out.key("signature");
            // Without signed data the entry keeps its offset and type, and "signature" is null.
            if (e->signed_data) {
                SignatureWriter writer(digests, out);
                walk_signature(*e->signed_data, writer);
            } else {
                out.null();
            }
            out.end_object();
        }
    }
    out.end_array();
}

}  // namespace quillon
