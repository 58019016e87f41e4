// libFuzzer target: the signature decoder over a certificate table held in
// memory. The input is read three ways: as the table, with its true size; as
// a table that claims 4 GiB, which must stop at the end of the bytes with
// the offset error; and as one signature's DER, with no WIN_CERTIFICATE
// header to get right first. Every value decoded is formatted, as the report
// would show it.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "crypto/signature.h"
#include "image/failure.h"
#include "image/image_buffer.h"
#include "pe/signatures.h"
#include "report/signature_names.h"

namespace {

// Formats every value walked, as the report would show it, and checks what
// the walk promises: the nesting bound and the levels in order.
class FormatAll : public quillon::SignatureVisitor {
public:
    std::size_t length = 0;

    void begin(const quillon::SignedData& signature, int level) override {
        using namespace quillon;
        if (level != depth_ || level >= signature_nesting_limit) __builtin_trap();
        ++depth_;
        length += signature.error().size() + hex_text(signature.signed_digest()).size() +
                  signature.digest_algorithm_oid().size();
    }
    void signer(const quillon::SignerDetails& s) override {
        using namespace quillon;
        length += distinguished_name_text(s.issuer).size() + serial_text(s.serial).size();
        for (const auto* time : {&s.signing_time, &s.countersignature_time, &s.timestamp_time}) {
            if (*time) length += civil_time_text(**time).size();
        }
    }
    void certificate(const quillon::CertificateDetails& c) override {
        using namespace quillon;
        if (!c.decoded && (!c.subject.attributes.empty() || !c.issuer.attributes.empty())) __builtin_trap();
        length += distinguished_name_text(c.subject).size() + distinguished_name_text(c.issuer).size() +
                  serial_text(c.serial).size();
        if (c.not_before) length += civil_time_text(*c.not_before).size();
        if (c.not_after) length += civil_time_text(*c.not_after).size();
    }
    void end(bool) override { --depth_; }

private:
    int depth_ = 0;
};

std::size_t walk_table(const quillon::ImageBuffer& image, std::uint32_t claimed_size) {
    FormatAll format;
    std::uint64_t entries = 0;
    try {
        quillon::SignatureCursor cursor(image, 0, claimed_size);
        while (const auto entry = cursor.next()) {
            // Every entry takes at least 8 bytes of the table.
            if (++entries > image.size() / 8 + 1) __builtin_trap();
            if (entry->signed_data) quillon::walk_signature(*entry->signed_data, format);
        }
    } catch (const quillon::RunFailure& failure) {
        // Only a table that claims more than the bytes hold may fail.
        if (failure.kind != quillon::Failure::Offset || claimed_size <= image.size()) __builtin_trap();
    }
    return format.length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so any read past the end is caught.
    const quillon::ImageBuffer image = quillon::ImageBuffer::copy_of(data, size);
    volatile std::size_t sink = 0;
    sink = sink + walk_table(image, static_cast<std::uint32_t>(size));
    sink = sink + walk_table(image, std::numeric_limits<std::uint32_t>::max());
    FormatAll format;
    quillon::walk_signature({data, size}, format);
    sink = sink + format.length;
    return 0;
}
