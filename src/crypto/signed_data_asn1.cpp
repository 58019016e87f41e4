/*
 * Teaches libcrypto's template decoder to read signed messages, certificates, signer infos,
 * attributes and timestamp contents while leaving their bulkier members as pointers into the
 * input. The span callbacks back three primitive items, the templates build the structures from
 * those, and thin decode and free functions put typed pointers around the templates. ElementReader
 * then walks a SET or SEQUENCE that was kept as a span, handing its elements to such decoders one
 * by one. Spans own no bytes, so the input buffer has to outlive both the decoded structures and a
 * reader over them.
 */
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
    // Success with a null value: the enclosing structure is created first with this field empty,
    // and span_from_content allocates once the value is met. Returning 0 would make creating the
    // structure fail.
    return 1;
}

// Releases only the small EncodedSpan, not the bytes it points to, which belong to whoever
// supplied the input. An optional field that was absent is still null here, which OPENSSL_free
// ignores.
void span_free(ASN1_VALUE** value, const ASN1_ITEM*) {
    OPENSSL_free(*value);
    *value = nullptr;
}

// Runs once the decoder has matched the tag and found the extent of the value. For a SET encoded
// as 31 03 02 01 05, content points at the 31 and length is 5; for a primitive BIT STRING 03 02 00
// FF read through EncodedAny, content points at the 00 and length is 2. Returning 0 fails the
// decoding of the whole enclosing structure.
int span_from_content(ASN1_VALUE** value, const unsigned char* content, int length, int, char* content_is_copy,
                      const ASN1_ITEM*) {
    // A copy sits in a temporary buffer that the decoder frees after this call, so a span kept on
    // it would dangle.
    if (*content_is_copy) return 0;
    auto* span = reinterpret_cast<EncodedSpan*>(*value);
    // The field is normally null after span_new; a span already there is reused, so that
    // overwriting the pointer does not leak it.
    if (span == nullptr) {
        span = static_cast<EncodedSpan*>(OPENSSL_malloc(sizeof(EncodedSpan)));
        if (span == nullptr) return 0;
        *value = reinterpret_cast<ASN1_VALUE*>(span);
    }
    span->data = content;
    span->length = length;
    return 1;
}

// The slots are positional: application data, flags, new, free, clear, content to value, value to
// content, print. With no callback for writing or printing, the items below serve for decoding and
// freeing only.
const ASN1_PRIMITIVE_FUNCS span_functions = {
    nullptr, 0, span_new, span_free, nullptr, span_from_content, nullptr, nullptr,
};

}  // namespace

// The universal type in each item decides which tag the decoder insists on, while the callbacks
// are shared. Under an implicit tag the context tag replaces the universal one, which is why
// EncodedSequence can also stand for the certificates and crls fields, SETs by their definition.
ASN1_ITEM_start(EncodedSequence) ASN1_ITYPE_PRIMITIVE, V_ASN1_SEQUENCE, nullptr, 0, &span_functions, 0,
    "EncodedSequence" ASN1_ITEM_end(EncodedSequence)

        ASN1_ITEM_start(EncodedSet) ASN1_ITYPE_PRIMITIVE,
    V_ASN1_SET, nullptr, 0, &span_functions, 0,
    "EncodedSet" ASN1_ITEM_end(EncodedSet)

    // Any value (a CHOICE, a BIT STRING): for a primitive one the decoder hands
    // on its content, for a constructed one of another class than universal its
    // whole encoding, in place but for string types made of pieces (refused).
    ASN1_ITEM_start(EncodedAny) ASN1_ITYPE_PRIMITIVE,
    V_ASN1_ANY, nullptr, 0, &span_functions, 0,
    "EncodedAny" ASN1_ITEM_end(EncodedAny)

    // The templates mirror libcrypto's own PKCS7_SIGNED, PKCS7 and X509_CINF,
    // with an EncodedSpan (or ASN1_ANY, a copy, for small values) where those
    // decode what the report does not show or shows one at a time.
    ASN1_SEQUENCE(ContentInfoParts) =
        {
            ASN1_SIMPLE(ContentInfoParts, type, ASN1_OBJECT),
            ASN1_EXP_OPT(ContentInfoParts, content, ASN1_ANY, 0),
} ASN1_SEQUENCE_END(ContentInfoParts)

            ASN1_SEQUENCE(SignedDataParts) =
                {
                    ASN1_SIMPLE(SignedDataParts, version, ASN1_INTEGER),
                    ASN1_SIMPLE(SignedDataParts, digest_algorithms, EncodedSet),
                    ASN1_SIMPLE(SignedDataParts, content, ContentInfoParts),
                    ASN1_IMP_OPT(SignedDataParts, certificates, EncodedSequence, 0),
                    ASN1_IMP_OPT(SignedDataParts, crls, EncodedSequence, 1),
                    ASN1_SIMPLE(SignedDataParts, signer_infos, EncodedSet),
} ASN1_SEQUENCE_END(SignedDataParts)

                    ASN1_SEQUENCE(SignedMessageParts) =
                        {
                            ASN1_SIMPLE(SignedMessageParts, type, ASN1_OBJECT),
                            ASN1_EXP_OPT(SignedMessageParts, signed_data, SignedDataParts, 0),
} ASN1_SEQUENCE_END(SignedMessageParts)

                            ASN1_SEQUENCE(TbsCertificateParts) =
                                {
                                    ASN1_EXP_OPT(TbsCertificateParts, version, ASN1_INTEGER, 0),
                                    ASN1_SIMPLE(TbsCertificateParts, serial, ASN1_INTEGER),
                                    ASN1_SIMPLE(TbsCertificateParts, signature, EncodedSequence),
                                    ASN1_SIMPLE(TbsCertificateParts, issuer, EncodedSequence),
                                    ASN1_SIMPLE(TbsCertificateParts, validity, X509_VAL),
                                    ASN1_SIMPLE(TbsCertificateParts, subject, EncodedSequence),
                                    ASN1_SIMPLE(TbsCertificateParts, public_key, EncodedSequence),
                                    ASN1_IMP_OPT(TbsCertificateParts, issuer_unique_id, ASN1_BIT_STRING, 1),
                                    ASN1_IMP_OPT(TbsCertificateParts, subject_unique_id, ASN1_BIT_STRING, 2),
                                    ASN1_EXP_OPT(TbsCertificateParts, extensions, EncodedSequence, 3),
} ASN1_SEQUENCE_END(TbsCertificateParts)

                                    ASN1_SEQUENCE(CertificateParts) =
                                        {
                                            ASN1_SIMPLE(CertificateParts, tbs, TbsCertificateParts),
                                            ASN1_SIMPLE(CertificateParts, signature_algorithm, EncodedSequence),
                                            ASN1_SIMPLE(CertificateParts, signature, EncodedAny),
} ASN1_SEQUENCE_END(CertificateParts)

                                            ASN1_SEQUENCE(IssuerAndSerialParts) =
                                                {
                                                    ASN1_SIMPLE(IssuerAndSerialParts, issuer, EncodedSequence),
                                                    ASN1_SIMPLE(IssuerAndSerialParts, serial, ASN1_INTEGER),
} ASN1_SEQUENCE_END(IssuerAndSerialParts)

                                                    ASN1_SEQUENCE(SignerInfoParts) =
                                                        {
                                                            ASN1_SIMPLE(SignerInfoParts, version, ASN1_INTEGER),
                                                            ASN1_SIMPLE(SignerInfoParts, issuer_and_serial,
                                                                        IssuerAndSerialParts),
                                                            ASN1_SIMPLE(SignerInfoParts, digest_algorithm,
                                                                        EncodedSequence),
                                                            ASN1_IMP_OPT(SignerInfoParts, authenticated_attributes,
                                                                         EncodedSet, 0),
                                                            ASN1_SIMPLE(SignerInfoParts, digest_encryption_algorithm,
                                                                        EncodedSequence),
                                                            ASN1_SIMPLE(SignerInfoParts, encrypted_digest,
                                                                        ASN1_OCTET_STRING),
                                                            ASN1_IMP_OPT(SignerInfoParts, unauthenticated_attributes,
                                                                         EncodedSet, 1),
} ASN1_SEQUENCE_END(SignerInfoParts)

                                                            ASN1_SEQUENCE(AttributeParts) =
                                                                {
                                                                    ASN1_SIMPLE(AttributeParts, type, ASN1_OBJECT),
                                                                    ASN1_SIMPLE(AttributeParts, values, EncodedSet),
} ASN1_SEQUENCE_END(AttributeParts)

                                                                    ASN1_SEQUENCE(TstInfoParts) =
                                                                        {
                                                                            ASN1_SIMPLE(TstInfoParts, version,
                                                                                        ASN1_INTEGER),
                                                                            ASN1_SIMPLE(TstInfoParts, policy,
                                                                                        ASN1_OBJECT),
                                                                            ASN1_SIMPLE(TstInfoParts, message_imprint,
                                                                                        EncodedSequence),
                                                                            ASN1_SIMPLE(TstInfoParts, serial,
                                                                                        ASN1_INTEGER),
                                                                            ASN1_SIMPLE(TstInfoParts, time,
                                                                                        ASN1_GENERALIZEDTIME),
                                                                            ASN1_OPT(TstInfoParts, accuracy,
                                                                                     EncodedSequence),
                                                                            ASN1_OPT(TstInfoParts, ordering,
                                                                                     ASN1_FBOOLEAN),
                                                                            ASN1_OPT(TstInfoParts, nonce, ASN1_INTEGER),
                                                                            ASN1_EXP_OPT(TstInfoParts, tsa, EncodedAny,
                                                                                         0),
                                                                            ASN1_IMP_OPT(TstInfoParts, extensions,
                                                                                         EncodedSequence, 1),
} ASN1_SEQUENCE_END(TstInfoParts)

                                                                            namespace {
    // The cast checks nothing: Parts has to be the very structure whose template item describes,
    // or fields would be read at the wrong offsets.
    template <typename Parts>
    Parts* decode_item(const unsigned char** in, long length, const ASN1_ITEM* item) {
        // The null first argument makes libcrypto allocate a new structure, which the caller then
        // owns.
        return reinterpret_cast<Parts*>(ASN1_item_d2i(nullptr, in, length, item));
    }

    // Walks the same template as the decoder did, so nested structures and spans go with the
    // parent. A null pointer is accepted.
    void free_item(void* parts, const ASN1_ITEM* item) { ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(parts), item); }

}  // namespace

// The content type is not compared with anything here: whatever the OID says, a [0] content has to
// parse as SignedData, and signed_data is null when the [0] is absent.
SignedMessageParts* decode_signed_message(const unsigned char** in, long length) {
    return decode_item<SignedMessageParts>(in, length, ASN1_ITEM_rptr(SignedMessageParts));
}
// The public key and extensions are only matched by their outer tags, so an unusual key algorithm
// does not stop a certificate from decoding.
CertificateParts* decode_certificate(const unsigned char** in, long length) {
    return decode_item<CertificateParts>(in, length, ASN1_ITEM_rptr(CertificateParts));
}
// The template requires an issuer and serial number. A signer identified by subject key
// identifier, as CMS permits, does not match it and gives nullptr.
SignerInfoParts* decode_signer_info(const unsigned char** in, long length) {
    return decode_item<SignerInfoParts>(in, length, ASN1_ITEM_rptr(SignerInfoParts));
}
// The values field keeps the header of its SET, which is the form ElementReader expects.
AttributeParts* decode_attribute(const unsigned char** in, long length) {
    return decode_item<AttributeParts>(in, length, ASN1_ITEM_rptr(AttributeParts));
}
// An absent ordering reads as 0, the default of ASN1_FBOOLEAN, whereas the other optional fields
// are null when absent.
TstInfoParts* decode_tst_info(const unsigned char** in, long length) {
    return decode_item<TstInfoParts>(in, length, ASN1_ITEM_rptr(TstInfoParts));
}

// PartsFree selects among these overloads by pointer type, so a new top-level structure held in a
// PartsPtr needs its own overload here.
void free_parts(SignedMessageParts* parts) { free_item(parts, ASN1_ITEM_rptr(SignedMessageParts)); }
void free_parts(CertificateParts* parts) { free_item(parts, ASN1_ITEM_rptr(CertificateParts)); }
void free_parts(SignerInfoParts* parts) { free_item(parts, ASN1_ITEM_rptr(SignerInfoParts)); }
void free_parts(AttributeParts* parts) { free_item(parts, ASN1_ITEM_rptr(AttributeParts)); }
void free_parts(TstInfoParts* parts) { free_item(parts, ASN1_ITEM_rptr(TstInfoParts)); }

namespace {

// ASN1_get_object's flags: its error bit, and the constructed form of
// indefinite length.
constexpr int header_error = 0x80;
// The constructed bit 0x20 plus the 0x01 that marks an indefinite length. A definite constructed
// value gives 0x20 and a primitive one 0, so comparing for equality is enough.
constexpr int indefinite_length = 0x21;

}  // namespace

// Steps over the outer header without looking at its tag, so a SET, a SEQUENCE or an implicit [0]
// will do. For 31 06 02 01 05 02 01 07, at_ ends up at offset 2 and end_ at offset 8. On an early
// return both pointers stay null and the reader is at its end from the start.
ElementReader::ElementReader(std::span<const unsigned char> encoding) {
    if (encoding.empty() || encoding.size() > static_cast<std::size_t>(LONG_MAX)) return;
    const unsigned char* p = encoding.data();
    long length = 0;
    int tag = 0;
    int tag_class = 0;
    const int header = ASN1_get_object(&p, &length, &tag, &tag_class, static_cast<long>(encoding.size()));
    // The error bit is also set when the stated length runs past the input, so p + length below
    // stays within the encoding.
    if (header & header_error) {
        ERR_clear_error();
        return;
    }
    at_ = p;
    indefinite_ = header == indefinite_length;
    // An indefinite length gives no end to compute, so the limit is that of the input and at_end()
    // looks for the mark. In 31 80 02 01 05 00 00, end_ is offset 7, and reading stops at offset
    // 5.
    end_ = indefinite_ ? encoding.data() + encoding.size() : p + length;
}

// Meant to be asked before taking an element, since the readers below do not look for the
// end-of-contents mark and would take it for an element.
bool ElementReader::at_end() const {
    if (at_ >= end_) return true;
    // The end-of-contents mark of an indefinite length.
    return indefinite_ && end_ - at_ >= 2 && at_[0] == 0 && at_[1] == 0;
}

// Decodes only to learn where the element stops, which also works for a nested indefinite length,
// where the header alone does not tell.
std::span<const unsigned char> ElementReader::next_sequence() {
    const unsigned char* start = at_;
    const unsigned char* p = at_;
    ASN1_VALUE* value = ASN1_item_d2i(nullptr, &p, end_ - at_, ASN1_ITEM_rptr(EncodedSequence));
    if (value == nullptr) {
        skip();
        return {};
    }
    // Frees the span object alone; the range returned below is rebuilt from start and p, and
    // points into the input.
    ASN1_item_free(value, ASN1_ITEM_rptr(EncodedSequence));
    at_ = p;
    return {start, static_cast<std::size_t>(p - start)};
}

// Relies on at_ still being at the start of the failed element, which holds because the callers
// decode through a local pointer. It moves past at least a header or goes to the end, so a loop
// over bad elements finishes.
void ElementReader::skip() {
    ERR_clear_error();  // what the failed decoder left
    const unsigned char* p = at_;
    long length = 0;
    int tag = 0;
    int tag_class = 0;
    const int header = ASN1_get_object(&p, &length, &tag, &tag_class, end_ - at_);
    // For an indefinite length libcrypto reports length 0, so adding it would land on the
    // element's first child and mistake that for the next sibling.
    if ((header & header_error) || header == indefinite_length) {
        // No length to pass over: the rest is given up.
        ERR_clear_error();
        at_ = end_;
        return;
    }
    // p is already past the header: for 02 01 05 it is at_ + 2, and the length of 1 brings at_
    // three bytes forward.
    at_ = p + length;
}

}  // namespace quillon
