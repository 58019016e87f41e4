/*
 * Reports the entries of a PE image's security directory, as text or as JSON. Both signatures
 * functions step through the table with a SignatureCursor and hand decoded signatures to
 * walk_signature, which calls back into a visitor: SignaturePrinter for text, SignatureWriter for
 * JSON. Both visitors compare the signed digest through the shared ImageDigests, and check signer
 * chains when trust roots are given. They count on the callback order begin, signers,
 * certificates(), the certificates, nested signatures, end, because the chain checker is dropped
 * at certificates() and the JSON arrays are opened and closed along the way.
 */
#include "report/blocks.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "crypto/trust.h"
#include "image/pe_format.h"
#include "pe/signatures.h"
#include "report/signature_names.h"

namespace quillon {
namespace {

// An absent time prints no line at all; write_time, its JSON counterpart, writes null instead.
void print_time_line(TextSink& out, const std::string& indent, const char* label,
                     const std::optional<CivilTime>& time) {
    if (!time) return;
    out.text(indent).text(label).styled(Style::Decoded, civil_time_text(*time)).end_line();
}

void print_name_line(TextSink& out, const std::string& indent, const char* label, const DistinguishedName& name) {
    // The name's text is inert already, its escapes included.
    out.text(indent).text(label).begin(Style::Decoded).text(distinguished_name_text(name)).end().end_line();
}

// The chain's verdict as the signer's last line gives it.
std::string chain_text(const ChainCheck& check) {
    const std::string name = check.certificate ? distinguished_name_text(*check.certificate) : "";
    // These two verdicts are answered before check.time is formatted, since their messages carry
    // no time; write_chain writes a null time for the same pair.
    if (check.verdict == ChainVerdict::no_certificate) return "not trusted: its certificate is not in the signature";
    if (check.verdict == ChainVerdict::not_checked) {
        return "not checked: past the first " + std::to_string(chains_per_signature_bound) +
               " signers of this signature";
    }
    const std::string at = civil_time_text(check.time) + " (" + chain_time_source_text(check.time_source) + ")";
    switch (check.verdict) {
        case ChainVerdict::trusted: return "trusted to " + name + " at " + at;
        case ChainVerdict::signature_invalid:
            return "not trusted at " + at + ": the signature does not verify with the key of " + name;
        case ChainVerdict::untrusted_root: return "not trusted at " + at + ": no chain to the named roots";
        case ChainVerdict::bad_signature:
            return "not trusted at " + at + ": " + name + " is not signed by its issuer's key";
        case ChainVerdict::expired: return "not trusted at " + at + ": " + name + " had expired";
        case ChainVerdict::not_yet_valid: return "not trusted at " + at + ": " + name + " was not yet valid";
        case ChainVerdict::wrong_usage: return "not trusted at " + at + ": " + name + " is not for code signing";
        default: return "not trusted at " + at + ": the chain does not verify";
    }
}

// One entry's signature and those nested in it, each under a heading
// ("Signature 0", "Signature 0.1", ...) two columns further in than the one
// it is nested in.
class SignaturePrinter : public SignatureVisitor {
public:
    SignaturePrinter(std::string label, ImageDigests& digests, const TrustRoots* trust, TextSink& out)
        : label_(std::move(label)), digests_(digests), trust_(trust), out_(out) {}

    // Opens a level for the signature and prints its digest lines. The outermost takes label_ as
    // it is; a nested one takes its parent's label and the parent's count, raised first, so the
    // first two inside "Signature 0" become "Signature 0.1" and "Signature 0.2". The heading is
    // indented by 4 + 2 * level columns and the lines below it by two more: 4 and 6 at level 0, 6
    // and 8 at level 1.
    void begin(const SignedData& d, int level) override {
        if (trust_ != nullptr) chains_ = std::make_unique<SignerChains>(*trust_, d);
        std::string label =
            levels_.empty() ? label_ : levels_.back().label + "." + std::to_string(++levels_.back().nested);
        const std::string indent = "    " + std::string(2 * static_cast<std::size_t>(level), ' ');
        // The parent's label and count must be read before this push, since levels_.back() is the
        // new level afterwards. The push also comes before the early return below, so that end()
        // has a level to pop in either case.
        levels_.push_back({std::move(label), indent + "  ", 0});
        out_.text(indent).styled(Style::Heading, levels_.back().label).end_line();
        const std::string& in = levels_.back().in;
        if (!d.error().empty()) out_.text(in).text("error           : ").text(d.error()).end_line();
        if (d.digest_algorithm_oid().empty()) return;
        const char* name = digest_oid_name(d.digest_algorithm_oid());
        out_.text(in)
            .text("digest algorithm: ")
            .begin(Style::Decoded)
            .name(name ? name : d.digest_algorithm_oid())
            .end()
            .end_line();
        out_.text(in).text("signed digest   : ").text(hex_text(d.signed_digest())).end_line();
        const DigestComparison comparison = compare_digest(d, digests_);
        // With not_computed there is no digest to set against the signed one, so it gets wording
        // of its own and does not read as a mismatch.
        if (comparison.check == DigestCheck::not_computed) {
            out_.text(in).text("computed digest : (not computed for this algorithm)").end_line();
        } else {
            out_.text(in)
                .text("computed digest : ")
                .text(hex_text(comparison.computed))
                .text(" (")
                .text(comparison.check == DigestCheck::matches ? "digest matches" : "does not match")
                .text(")")
                .end_line();
        }
    }

    void signer(const SignerDetails& signer) override {
        const std::string& in = levels_.back().in;
        print_name_line(out_, in, "signer issuer   : ", signer.issuer);
        out_.text(in).text("  serial        : ").text(serial_text(signer.serial)).end_line();
        if (signer.subject) {
            print_name_line(out_, in, "  subject       : ", *signer.subject);
        } else {
            out_.text(in).text("  subject       : (its certificate is not in the signature)").end_line();
        }
        print_time_line(out_, in, "  signing time  : ", signer.signing_time);
        print_time_line(out_, in, "  counter-signed: ", signer.countersignature_time);
        print_time_line(out_, in, "  time stamp    : ", signer.timestamp_time);
        // chains_ is set in begin() when there are trust roots and cleared in certificates(), so
        // signers must be visited between the two to get this line. The current time is handed to
        // the check; the time and source printed are those the check returns.
        if (chains_) {
            // The names in it are inert already.
            out_.text(in)
                .text("  chain         : ")
                .text(chain_text(chains_->check(signer, std::time(nullptr))))
                .end_line();
        }
    }

    bool certificates() override {
        chains_.reset();  // (its certificates are let go before the listing decodes them again)
        return true;
    }

    void certificate(const CertificateDetails& certificate) override {
        const std::string& in = levels_.back().in;
        if (!certificate.decoded) {
            out_.text(in).text("certificate     : (not an X.509 certificate)").end_line();
            return;
        }
        print_name_line(out_, in, "certificate     : ", certificate.subject);
        print_name_line(out_, in, "  issuer        : ", certificate.issuer);
        out_.text(in).text("  serial        : ").text(serial_text(certificate.serial)).end_line();
        print_time_line(out_, in, "  not before    : ", certificate.not_before);
        print_time_line(out_, in, "  not after     : ", certificate.not_after);
    }

    // The note needs this level's indent, so it is printed before the pop. Popping makes the
    // parent the last level again, and the next nested signature counts on from the parent's
    // number.
    void end(bool nesting_cut) override {
        if (nesting_cut) out_.text(levels_.back().in).text("(signatures nested deeper are not decoded)").end_line();
        levels_.pop_back();
    }

private:
    struct Level {
        std::string label;
        std::string in;       // the indent of its lines
        unsigned nested = 0;  // its nested signatures so far
    };
    std::string label_;
    // The digests, roots and sink belong to the caller and must outlive the printer.
    ImageDigests& digests_;
    const TrustRoots* trust_;
    TextSink& out_;
    // A stack, the innermost open signature last. signer(), certificate() and end() read its back
    // and so need a begin() before them.
    std::vector<Level> levels_;
    std::unique_ptr<SignerChains> chains_;  // the current signature's, with --trust
};

void write_time(JsonSink& out, const char* key, const std::optional<CivilTime>& time) {
    out.key(key);
    if (time) {
        out.text(rfc3339_civil_time(*time));
    } else {
        out.null();
    }
}

// The name as the text report prints it (inert already), and beside it
// each attribute on its own: its type, OID, bare value and RDN.
void write_name(JsonSink& out, const char* key, const char* attributes_key, const DistinguishedName& name) {
    out.key(key).text(distinguished_name_text(name));
    out.key(attributes_key);
    // A name flagged as too large gets null for its attributes, which sets it apart from a name
    // with an empty list; its text is written above either way.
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
        out.key("rdn").uint(attribute.rdn);
        out.end_object();
    }
    out.end_array();
}

void write_chain(JsonSink& out, const ChainCheck& check) {
    out.begin_object();
    out.key("verdict").text(chain_verdict_name(check.verdict));
    // True for the one verdict trusted; a check that was not made gives false too, so the verdict
    // is needed to tell it from a failure.
    out.key("trusted").boolean(check.verdict == ChainVerdict::trusted);
    out.key("time");
    if (check.verdict == ChainVerdict::no_certificate || check.verdict == ChainVerdict::not_checked) {
        out.null();
    } else {
        out.text(rfc3339_civil_time(check.time));
    }
    out.key("time_source").text(chain_time_source_name(check.time_source));
    out.key("certificate");
    if (check.certificate) {
        out.text(distinguished_name_text(*check.certificate));
    } else {
        out.null();
    }
    // Fixed, because no revocation check is made; the text report says the same in its heading.
    out.key("revocation_checked").boolean(false);
    out.end_object();
}

// Each signature as an object, those nested in it inside its "nested".
class SignatureWriter : public SignatureVisitor {
public:
    SignatureWriter(ImageDigests& digests, const TrustRoots* trust, JsonSink& out)
        : digests_(digests), trust_(trust), out_(out) {}

    // Opens the signature's object and leaves it, and the signers array in it, open for the
    // callbacks that follow. certificates() closes signers and opens certificates, nested() closes
    // that and opens nested, and end() closes the last array and the object. Skipping or
    // reordering these three would unbalance the JSON. Unlike SignaturePrinter::begin, this goes
    // on with an empty algorithm OID, so the keys stay the same.
    void begin(const SignedData& d, int) override {
        if (trust_ != nullptr) chains_ = std::make_unique<SignerChains>(*trust_, d);
        out_.begin_object();
        out_.key("error");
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
        // Null keeps an uncomputed digest apart from false, which stands for a comparison that did
        // not match.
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
        if (signer.subject) {
            write_name(out_, "subject", "subject_attributes", *signer.subject);
        } else {
            out_.key("subject").null();
            out_.key("subject_attributes").null();
        }
        write_time(out_, "signing_time", signer.signing_time);
        write_time(out_, "countersignature_time", signer.countersignature_time);
        write_time(out_, "timestamp_time", signer.timestamp_time);
        // Null here means no trust roots were given; a chain left unchecked for another reason has
        // an object with its verdict.
        out_.key("chain");
        if (chains_) {
            write_chain(out_, chains_->check(signer, std::time(nullptr)));
        } else {
            out_.null();
        }
        out_.end_object();
    }

    bool certificates() override {
        chains_.reset();
        out_.end_array();
        out_.key("certificates").begin_array();
        return true;
    }

    void certificate(const CertificateDetails& certificate) override {
        out_.begin_object();
        if (!certificate.decoded) {
            out_.key("error").text("not an X.509 certificate");
            // The same keys as for a decoded certificate, in the same order, all null but error. A
            // field added to one branch belongs in the other too.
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

    // Called between the certificates and the first nested begin(), whose object then lands in
    // this array. No stack like levels_ is needed, since the open arrays hold the nesting.
    void nested() override {
        out_.end_array();
        out_.key("nested").begin_array();
    }

    void end(bool nesting_cut) override {
        out_.end_array();
        out_.key("nesting_cut").boolean(nesting_cut);
        out_.end_object();
    }

private:
    ImageDigests& digests_;
    const TrustRoots* trust_;
    JsonSink& out_;
    std::unique_ptr<SignerChains> chains_;  // the current signature's, with --trust
};

}  // namespace

void signatures(const PeImage& image, ImageDigests& digests, const TrustRoots* trust, TextSink& out) {
    const ImageBuffer& file = image.file();
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_SECURITY);
    // Unlike other directories, this one's VirtualAddress is a file offset, so it goes to the
    // cursor without an RvaMap. A zero in either field is taken as no table.
    if (entry.VirtualAddress == 0 || entry.Size == 0) {
        out.text("Signatures: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Signatures")
        .text(trust != nullptr
                  ? " (each signer's signature and chain checked against the named roots; revocation is not checked)"
                  : " (digest integrity only: no certificate is verified or trusted)")
        .end_line();
    SignatureCursor entries(file, entry.VirtualAddress, entry.Size);
    unsigned index = 0;
    while (const std::optional<SignatureEntry> e = entries.next()) {
        const char* type = certificate_type_name(e->certificate.wCertificateType);
        out.text("  [")
            .decimal(index)
            .text("] offset ")
            .hex(e->certificate.offset, 8)
            .text(", ")
            .styled(Style::Decoded, type ? type : "unknown type");
        // The entry's line is still open here, and each branch ends it in its own way. An entry
        // that runs past the table is reported as such whether or not it has signed data.
        if (e->runs_past_table) {
            out.text(": dwLength ")
                .hex(e->certificate.dwLength, 8)
                .text(" is not a whole entry in the table")
                .end_line();
        } else if (!e->signed_data) {
            out.text(": not a signature").end_line();
        } else {
            out.end_line();
            // A new printer for each entry starts with no levels, so labels begin afresh. index
            // counts entries of any kind: if entry 0 is not a signature, the heading under [1] is
            // "Signature 1".
            SignaturePrinter printer("Signature " + std::to_string(index), digests, trust, out);
            walk_signature(*e->signed_data, printer);
        }
        ++index;
    }
}

void signatures(const PeImage& image, ImageDigests& digests, const TrustRoots* trust, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_SECURITY);
    out.key("signatures").begin_array();
    // No table gives an empty array, the same as a table with no entries.
    if (entry.VirtualAddress != 0 && entry.Size != 0) {
        SignatureCursor entries(file, entry.VirtualAddress, entry.Size);
        while (const std::optional<SignatureEntry> e = entries.next()) {
            out.begin_object();
            out.key("offset").uint(e->certificate.offset);
            out.key("wCertificateType").uint(e->certificate.wCertificateType);
            out.key("runs_past_table").boolean(e->runs_past_table);
            out.key("signature");
            if (e->signed_data) {
                SignatureWriter writer(digests, trust, out);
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
