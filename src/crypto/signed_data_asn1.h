// The shapes the libcrypto backend decodes a signature with, declared to
// libcrypto's template decoder: a SignedData and a certificate holding only
// what the report shows decoded. libcrypto's own PKCS7 and X509 decode every
// certificate of a message at once, with its public key and extensions,
// which costs several times the certificates' size in memory and most of the
// time; here the certificates and signer infos are left where they lie in
// the bytes decoded (an EncodedSpan: no copy) and decoded one at a time.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>
#include <span>

namespace quillon {

// A value left encoded where it lies, its header included: a view of the
// bytes decoded, valid as long as they are.
struct EncodedSpan {
    const unsigned char* data;
    long length;
};

inline std::span<const unsigned char> bytes_of(const EncodedSpan* value) {
    if (value == nullptr) return {};
    return {value->data, static_cast<std::size_t>(value->length)};
}

// ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT ANY OPTIONAL }
struct ContentInfoParts {
    ASN1_OBJECT* type;
    ASN1_TYPE* content;
};

// SignedData ::= SEQUENCE { version, digestAlgorithms SET, contentInfo,
// certificates [0] IMPLICIT SET OPTIONAL, crls [1] IMPLICIT SET OPTIONAL,
// signerInfos SET }
struct SignedDataParts {
    ASN1_INTEGER* version;
    EncodedSpan* digest_algorithms;  // not shown
    ContentInfoParts* content;
    EncodedSpan* certificates;  // the whole [0]
    EncodedSpan* crls;          // not shown
    EncodedSpan* signer_infos;  // the whole SET
};

// A ContentInfo whose content is a SignedData. Its spans point into the
// bytes it was decoded from.
struct SignedMessageParts {
    ASN1_OBJECT* type;
    SignedDataParts* signed_data;
};

// TBSCertificate with the fields the report shows decoded, its names but
// left encoded (they are decoded on their own, within a bound).
struct TbsCertificateParts {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serial;
    EncodedSpan* signature;  // not shown
    EncodedSpan* issuer;
    X509_VAL* validity;
    EncodedSpan* subject;
    EncodedSpan* public_key;  // not shown
    ASN1_BIT_STRING* issuer_unique_id;
    ASN1_BIT_STRING* subject_unique_id;
    EncodedSpan* extensions;  // not shown
};

struct CertificateParts {
    TbsCertificateParts* tbs;
    EncodedSpan* signature_algorithm;  // not shown
    EncodedSpan* signature;            // not shown
};

struct IssuerAndSerialParts {
    EncodedSpan* issuer;
    ASN1_INTEGER* serial;
};

// SignerInfo ::= SEQUENCE { version, issuerAndSerialNumber,
// digestAlgorithm, authenticatedAttributes [0] IMPLICIT SET OPTIONAL,
// digestEncryptionAlgorithm, encryptedDigest OCTET STRING,
// unauthenticatedAttributes [1] IMPLICIT SET OPTIONAL }, its attributes
// left encoded and read one at a time.
struct SignerInfoParts {
    ASN1_INTEGER* version;
    IssuerAndSerialParts* issuer_and_serial;
    EncodedSpan* digest_algorithm;
    EncodedSpan* authenticated_attributes;
    EncodedSpan* digest_encryption_algorithm;
    ASN1_OCTET_STRING* encrypted_digest;
    EncodedSpan* unauthenticated_attributes;
};

// Attribute ::= SEQUENCE { type OID, values SET OF ANY }
struct AttributeParts {
    ASN1_OBJECT* type;
    EncodedSpan* values;
};

// TSTInfo (RFC 3161) with only its genTime decoded.
struct TstInfoParts {
    ASN1_INTEGER* version;
    ASN1_OBJECT* policy;
    EncodedSpan* message_imprint;
    ASN1_INTEGER* serial;
    ASN1_GENERALIZEDTIME* time;
    EncodedSpan* accuracy;
    ASN1_BOOLEAN ordering;
    ASN1_INTEGER* nonce;
    EncodedSpan* tsa;
    EncodedSpan* extensions;
};

// d2i-style decoders: they read one value at *in, within `length` bytes, and
// advance *in past it; nullptr when the bytes hold none.
SignedMessageParts* decode_signed_message(const unsigned char** in, long length);
CertificateParts* decode_certificate(const unsigned char** in, long length);
SignerInfoParts* decode_signer_info(const unsigned char** in, long length);
AttributeParts* decode_attribute(const unsigned char** in, long length);
TstInfoParts* decode_tst_info(const unsigned char** in, long length);

void free_parts(SignedMessageParts* parts);
void free_parts(CertificateParts* parts);
void free_parts(SignerInfoParts* parts);
void free_parts(AttributeParts* parts);
void free_parts(TstInfoParts* parts);

struct PartsFree {
    template <typename Parts>
    void operator()(Parts* parts) const {
        free_parts(parts);
    }
};
template <typename Parts>
using PartsPtr = std::unique_ptr<Parts, PartsFree>;

// One of the decoders above on the whole of `bytes`, which must hold the
// value and nothing after it; null when they do not.
template <typename Parts>
PartsPtr<Parts> decode_whole(Parts* (*decode)(const unsigned char**, long), std::span<const unsigned char> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    const unsigned char* p = bytes.data();
    PartsPtr<Parts> parts(decode(&p, static_cast<long>(bytes.size())));
    if (parts && p != bytes.data() + bytes.size()) parts.reset();
    return parts;
}

// The elements of a SET OF or SEQUENCE OF kept whole (header included), one
// at a time: libcrypto reads the headers, the caller's decoder the element.
// Nothing is held per element, so a set of millions of tiny elements costs
// no more memory than one.
class ElementReader {
public:
    explicit ElementReader(std::span<const unsigned char> encoding);
    bool at_end() const;
    // Decodes the next element with `decode`; nullptr when it does not
    // decode, the element then passed over where its header gives its
    // length, and the rest given up where it does not.
    template <typename T>
    T* next(T* (*decode)(T**, const unsigned char**, long)) {
        const unsigned char* p = at_;
        T* value = decode(nullptr, &p, end_ - at_);
        if (value != nullptr) {
            at_ = p;
        } else {
            skip();
        }
        return value;
    }
    template <typename T>
    T* next(T* (*decode)(const unsigned char**, long)) {
        const unsigned char* p = at_;
        T* value = decode(&p, end_ - at_);
        if (value != nullptr) {
            at_ = p;
        } else {
            skip();
        }
        return value;
    }

    // The next element when it is a SEQUENCE: its whole encoding, in place;
    // empty (and the element passed over) when it is none.
    std::span<const unsigned char> next_sequence();

private:
    void skip();
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
    bool indefinite_ = false;  // the content ends with an end-of-contents mark
};

}  // namespace quillon
