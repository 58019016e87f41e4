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
    EncodedSpan* certificates;       // the whole [0]
    EncodedSpan* crls;               // not shown
    EncodedSpan* signer_infos;       // the whole SET
};

// A ContentInfo whose content is a SignedData. Its spans point into the
// bytes it was decoded from.
struct SignedMessageParts {
    ASN1_OBJECT* type;
    SignedDataParts* signed_data;
};

// TBSCertificate with the fields the report shows decoded.
struct TbsCertificateParts {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serial;
    EncodedSpan* signature;        // not shown
    X509_NAME* issuer;
    X509_VAL* validity;
    X509_NAME* subject;
    EncodedSpan* public_key;       // not shown
    ASN1_BIT_STRING* issuer_unique_id;
    ASN1_BIT_STRING* subject_unique_id;
    EncodedSpan* extensions;       // not shown
};

struct CertificateParts {
    TbsCertificateParts* tbs;
    EncodedSpan* signature_algorithm;  // not shown
    ASN1_TYPE* signature;              // not shown (a BIT STRING)
};

// d2i-style decoders: they read one value at *in, within `length` bytes, and
// advance *in past it; nullptr when the bytes hold none.
SignedMessageParts* decode_signed_message(const unsigned char** in, long length);
CertificateParts* decode_certificate(const unsigned char** in, long length);
void free_signed_message(SignedMessageParts* message);
void free_certificate(CertificateParts* certificate);

struct SignedMessageFree {
    void operator()(SignedMessageParts* message) const { free_signed_message(message); }
};
struct CertificateFree {
    void operator()(CertificateParts* certificate) const { free_certificate(certificate); }
};
using SignedMessagePtr = std::unique_ptr<SignedMessageParts, SignedMessageFree>;
using CertificatePtr = std::unique_ptr<CertificateParts, CertificateFree>;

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

private:
    void skip();
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
    bool indefinite_ = false;  // the content ends with an end-of-contents mark
};

}  // namespace quillon
