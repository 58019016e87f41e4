/*
 * Prints the certificate table's signatures as indented text. print_signatures writes one line per
 * entry and, where an entry has signed data, lets walk_signature drive a fresh SignaturePrinter.
 * The printer keeps a stack of open signatures: begin pushes a level, signer and certificate
 * indent by the top one, and end pops it, so the calls must come properly paired. The digests
 * object is shared by all entries and nesting levels.
 */
#include <string>
#include <vector>

#include "image/pe_format.h"
#include "pe/signatures.h"
#include "report/signature_blocks.h"
#include "report/signature_names.h"

namespace quillon {
namespace {

void print_time_line(TextSink& out, const std::string& indent, const char* label,
                     const std::optional<CivilTime>& time) {
    // A missing time leaves out its line altogether, where the JSON report writes null.
    if (!time) return;
    out.text(indent).text(label).styled(Style::Decoded, civil_time_text(*time)).end_line();
}

void print_name_line(TextSink& out, const std::string& indent, const char* label, const DistinguishedName& name) {
    // The name's text is inert already, its escapes included.
    out.text(indent).text(label).begin(Style::Decoded).text(distinguished_name_text(name)).end().end_line();
}

// One entry's signature and those nested in it, each under a heading
// ("Signature 0", "Signature 0.1", ...) two columns further in than the one
// it is nested in.
class SignaturePrinter : public SignatureVisitor {
public:
    SignaturePrinter(std::string label, ImageDigests& digests, TextSink& out)
        : label_(std::move(label)), digests_(digests), out_(out) {}

    void begin(const SignedData& d, int level) override {
        // The first begin takes label_ as it is; later ones number themselves through their
        // parent's counter. Under "Signature 0", two inner signatures become "Signature 0.1" and
        // "Signature 0.2". The parent is levels_.back() only until the push below, so its counter
        // has to be raised here.
        std::string label = levels_.empty() ? label_ : levels_.back().label + "." + std::to_string(++levels_.back().nested);
        // Level 0 puts the heading at column 4 and its lines at column 6; level 1 puts them at 6
        // and 8.
        const std::string indent = "    " + std::string(2 * static_cast<std::size_t>(level), ' ');
        levels_.push_back({std::move(label), indent + "  ", 0});
        out_.text(indent).styled(Style::Heading, levels_.back().label).end_line();
        // Taken after the push, since growing the vector would leave an earlier reference
        // dangling.
        const std::string& in = levels_.back().in;
        if (!d.error().empty()) out_.text(in).text("error           : ").text(d.error()).end_line();
        // With no digest algorithm there is nothing to show or compare. The level is already
        // pushed, so the matching end() still has one to pop.
        if (d.digest_algorithm_oid().empty()) return;
        const char* name = digest_oid_name(d.digest_algorithm_oid());
        // The fallback is an OID read from the file, so it goes through name() to be made inert.
        out_.text(in).text("digest algorithm: ").begin(Style::Decoded).name(name ? name : d.digest_algorithm_oid())
            .end().end_line();
        out_.text(in).text("signed digest   : ").text(hex_text(d.signed_digest())).end_line();
        const DigestComparison comparison = compare_digest(d, digests_);
        if (comparison.check == DigestCheck::not_computed) {
            out_.text(in).text("computed digest : (not computed for this algorithm)").end_line();
        } else {
            out_.text(in).text("computed digest : ").text(hex_text(comparison.computed)).text(" (")
                .text(comparison.check == DigestCheck::matches ? "digest matches" : "does not match").text(")")
                .end_line();
        }
    }

    // Needs an open level: the indent comes from the top of the stack, which is empty before the
    // first begin().
    void signer(const SignerDetails& signer) override {
        const std::string& in = levels_.back().in;
        print_name_line(out_, in, "signer issuer   : ", signer.issuer);
        out_.text(in).text("  serial        : ").text(serial_text(signer.serial)).end_line();
        print_time_line(out_, in, "  signing time  : ", signer.signing_time);
        print_time_line(out_, in, "  counter-signed: ", signer.countersignature_time);
        print_time_line(out_, in, "  time stamp    : ", signer.timestamp_time);
    }

    void certificate(const CertificateDetails& certificate) override {
        const std::string& in = levels_.back().in;
        // None of the other fields is printed for a certificate that was not decoded.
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

    void end(bool nesting_cut) override {
        // Printed before the pop, because the notice takes the indent of the signature being
        // closed.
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
    ImageDigests& digests_;
    TextSink& out_;
    // The signatures begun and not yet ended, outermost first; its last element is the one whose
    // lines are being printed.
    std::vector<Level> levels_;
};

}  // namespace

void print_signatures(const ImageBuffer& image, const OptionalHeader& header, ImageDigests& digests,
                      TextSink& out) {
    const DataDirectoryEntry& entry = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    if (entry.VirtualAddress == 0 || entry.Size == 0) {
        out.text("Signatures: (none)").end_line();
        return;
    }
    out.styled(Style::Heading, "Signatures").text(" (digest integrity only: no certificate is verified or trusted)")
        .end_line();
    SignatureCursor entries(image, entry.VirtualAddress, entry.Size);
    unsigned index = 0;
    while (const std::optional<SignatureEntry> e = entries.next()) {
        const char* type = certificate_type_name(e->certificate.wCertificateType);
        // The line is left open here, and each branch below ends it in its own way.
        out.text("  [").decimal(index).text("] offset ").hex(e->certificate.offset, 8).text(", ")
            .styled(Style::Decoded, type ? type : "unknown type");
        // Tested first, so an entry that does not fit the table is reported as such whatever its
        // signed_data holds.
        if (e->runs_past_table) {
            out.text(": dwLength ").hex(e->certificate.dwLength, 8).text(" is not a whole entry in the table")
                .end_line();
        } else if (!e->signed_data) {
            out.text(": not a signature").end_line();
        } else {
            // The entry's line must be complete before the printer starts its own heading line.
            out.end_line();
            SignaturePrinter printer("Signature " + std::to_string(index), digests, out);
            walk_signature(*e->signed_data, printer);
        }
        // Entries that are not signatures are counted too, so "Signature 1" is the one under "[1]"
        // even if entry 0 held none.
        ++index;
    }
}

}  // namespace quillon
