#include "crypto/signed_data_asn1.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>

#include <climits>

namespace quillon {

namespace {

// An EncodedSpan is a primitive of libcrypto's decoder whose content
// callback keeps where the value lies. For a SEQUENCE or SET the decoder
// hands it the whole encoding in place (it collects into a buffer of its own
// only string types made of pieces, which a SEQUENCE or SET never is).
int span_new(ASN1_VALUE** value, const ASN1_ITEM*) {
    *value = nullptr;
    return 1;
}

void span_free(ASN1_VALUE** value, const ASN1_ITEM*) {
    OPENSSL_free(*value);
    *value = nullptr;
}

int span_from_content(ASN1_VALUE** value, const unsigned char* content, int length, int, char* content_is_copy,
                      const ASN1_ITEM*) {
    if (*content_is_copy) return 0;
    auto* span = reinterpret_cast<EncodedSpan*>(*value);
    if (span == nullptr) {
        span = static_cast<EncodedSpan*>(OPENSSL_malloc(sizeof(EncodedSpan)));
        if (span == nullptr) return 0;
        *value = reinterpret_cast<ASN1_VALUE*>(span);
    }
    span->data = content;
    span->length = length;
    return 1;
}

const ASN1_PRIMITIVE_FUNCS span_functions = {
    nullptr, 0, span_new, span_free, nullptr, span_from_content, nullptr, nullptr,
};

}  // namespace

ASN1_ITEM_start(EncodedSequence) ASN1_ITYPE_PRIMITIVE, V_ASN1_SEQUENCE, nullptr, 0, &span_functions, 0,
    "EncodedSequence" ASN1_ITEM_end(EncodedSequence)

ASN1_ITEM_start(EncodedSet) ASN1_ITYPE_PRIMITIVE, V_ASN1_SET, nullptr, 0, &span_functions, 0,
    "EncodedSet" ASN1_ITEM_end(EncodedSet)

// The templates mirror libcrypto's own PKCS7_SIGNED, PKCS7 and X509_CINF,
// with an EncodedSpan (or ASN1_ANY, a copy, for small values) where those
// decode what the report does not show or shows one at a time.
ASN1_SEQUENCE(ContentInfoParts) = {
    ASN1_SIMPLE(ContentInfoParts, type, ASN1_OBJECT),
    ASN1_EXP_OPT(ContentInfoParts, content, ASN1_ANY, 0),
} ASN1_SEQUENCE_END(ContentInfoParts)

ASN1_SEQUENCE(SignedDataParts) = {
    ASN1_SIMPLE(SignedDataParts, version, ASN1_INTEGER),
    ASN1_SIMPLE(SignedDataParts, digest_algorithms, EncodedSet),
    ASN1_SIMPLE(SignedDataParts, content, ContentInfoParts),
    ASN1_IMP_OPT(SignedDataParts, certificates, EncodedSequence, 0),
    ASN1_IMP_OPT(SignedDataParts, crls, EncodedSequence, 1),
    ASN1_SIMPLE(SignedDataParts, signer_infos, EncodedSet),
} ASN1_SEQUENCE_END(SignedDataParts)

ASN1_SEQUENCE(SignedMessageParts) = {
    ASN1_SIMPLE(SignedMessageParts, type, ASN1_OBJECT),
    ASN1_EXP_OPT(SignedMessageParts, signed_data, SignedDataParts, 0),
} ASN1_SEQUENCE_END(SignedMessageParts)

ASN1_SEQUENCE(TbsCertificateParts) = {
    ASN1_EXP_OPT(TbsCertificateParts, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(TbsCertificateParts, serial, ASN1_INTEGER),
    ASN1_SIMPLE(TbsCertificateParts, signature, EncodedSequence),
    ASN1_SIMPLE(TbsCertificateParts, issuer, X509_NAME),
    ASN1_SIMPLE(TbsCertificateParts, validity, X509_VAL),
    ASN1_SIMPLE(TbsCertificateParts, subject, X509_NAME),
    ASN1_SIMPLE(TbsCertificateParts, public_key, EncodedSequence),
    ASN1_IMP_OPT(TbsCertificateParts, issuer_unique_id, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(TbsCertificateParts, subject_unique_id, ASN1_BIT_STRING, 2),
    ASN1_EXP_OPT(TbsCertificateParts, extensions, EncodedSequence, 3),
} ASN1_SEQUENCE_END(TbsCertificateParts)

ASN1_SEQUENCE(CertificateParts) = {
    ASN1_SIMPLE(CertificateParts, tbs, TbsCertificateParts),
    ASN1_SIMPLE(CertificateParts, signature_algorithm, EncodedSequence),
    ASN1_SIMPLE(CertificateParts, signature, ASN1_ANY),
} ASN1_SEQUENCE_END(CertificateParts)

SignedMessageParts* decode_signed_message(const unsigned char** in, long length) {
    return reinterpret_cast<SignedMessageParts*>(ASN1_item_d2i(nullptr, in, length, ASN1_ITEM_rptr(SignedMessageParts)));
}

CertificateParts* decode_certificate(const unsigned char** in, long length) {
    return reinterpret_cast<CertificateParts*>(ASN1_item_d2i(nullptr, in, length, ASN1_ITEM_rptr(CertificateParts)));
}

void free_signed_message(SignedMessageParts* message) {
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(message), ASN1_ITEM_rptr(SignedMessageParts));
}

void free_certificate(CertificateParts* certificate) {
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(certificate), ASN1_ITEM_rptr(CertificateParts));
}

namespace {

// ASN1_get_object's flags: its error bit, and the constructed form of
// indefinite length.
constexpr int header_error = 0x80;
constexpr int indefinite_length = 0x21;

}  // namespace

ElementReader::ElementReader(std::span<const unsigned char> encoding) {
    if (encoding.empty() || encoding.size() > static_cast<std::size_t>(LONG_MAX)) return;
    const unsigned char* p = encoding.data();
    long length = 0;
    int tag = 0;
    int tag_class = 0;
    const int header = ASN1_get_object(&p, &length, &tag, &tag_class, static_cast<long>(encoding.size()));
    if (header & header_error) {
        ERR_clear_error();
        return;
    }
    at_ = p;
    indefinite_ = header == indefinite_length;
    end_ = indefinite_ ? encoding.data() + encoding.size() : p + length;
}

bool ElementReader::at_end() const {
    if (at_ >= end_) return true;
    // The end-of-contents mark of an indefinite length.
    return indefinite_ && end_ - at_ >= 2 && at_[0] == 0 && at_[1] == 0;
}

void ElementReader::skip() {
    ERR_clear_error();  // what the failed decoder left
    const unsigned char* p = at_;
    long length = 0;
    int tag = 0;
    int tag_class = 0;
    const int header = ASN1_get_object(&p, &length, &tag, &tag_class, end_ - at_);
    if ((header & header_error) || header == indefinite_length) {
        // No length to pass over: the rest is given up.
        ERR_clear_error();
        at_ = end_;
        return;
    }
    at_ = p + length;
}

}  // namespace quillon
