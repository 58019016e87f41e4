// Authenticode SignedData through libcrypto: the message, its signers,
// certificates, attributes and time-stamp tokens in the shapes of
// signed_data_asn1.h, each part decoded when it is read and let go after;
// names by d2i_X509_NAME within the bound both builds keep;
// SpcIndirectDataContent as a SEQUENCE whose second element is a DigestInfo
// (libcrypto's X509_SIG).
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>
#include <ctime>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "crypto/signature.h"
#include "crypto/signature_oids.h"
#include "crypto/signed_data_asn1.h"

namespace quillon {
namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using X509SigPtr = std::unique_ptr<X509_SIG, Freer<X509_SIG, X509_SIG_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Freer<X509_NAME, X509_NAME_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, Freer<ASN1_TIME, ASN1_TIME_free>>;

void free_type_stack(ASN1_SEQUENCE_ANY* s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using SequencePtr = std::unique_ptr<ASN1_SEQUENCE_ANY, Freer<ASN1_SEQUENCE_ANY, free_type_stack>>;

// The dotted form, whole up to the bound: libcrypto says how long it is
// first. (It writes none of more than 586 bytes of DER, whose text would be
// past the bound.)
std::string oid_text(const ASN1_OBJECT* object) {
    const int length = OBJ_obj2txt(nullptr, 0, object, 1);
    if (length <= 0) return object != nullptr && OBJ_length(object) > 0 ? oid_past_bound : "";
    if (static_cast<std::size_t>(length) > oid_text_bound) return oid_past_bound;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int written = OBJ_obj2txt(text.data(), length + 1, object, 1);
    text.resize(written == length ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::span<const unsigned char> string_bytes(const ASN1_STRING* s) {
    if (s == nullptr) return {};
    return {ASN1_STRING_get0_data(s), static_cast<std::size_t>(ASN1_STRING_length(s))};
}

// A Name left encoded, decoded here within the bound.
DistinguishedName name_of(const EncodedSpan* encoded) {
    DistinguishedName out;
    const std::span<const unsigned char> bytes = bytes_of(encoded);
    if (bytes.size() > name_size_bound) {
        out.too_large = bytes.size();
        return out;
    }
    const unsigned char* p = bytes.data();
    const NamePtr name(bytes.empty() ? nullptr : d2i_X509_NAME(nullptr, &p, static_cast<long>(bytes.size())));
    if (!name) {
        ERR_clear_error();
        return out;
    }
    const int count = X509_NAME_entry_count(name.get());
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name.get(), i);
        NameAttribute attribute;
        attribute.oid = oid_text(X509_NAME_ENTRY_get_object(entry));
        // Decoding numbers the entries' RDNs from 0 in order.
        attribute.rdn = static_cast<std::uint32_t>(X509_NAME_ENTRY_set(entry));
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, data);
        if (length >= 0) {
            attribute.value.assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
            OPENSSL_free(utf8);
        } else {
            // Not a string type libcrypto converts: its bytes as they are.
            ERR_clear_error();
            const std::span<const unsigned char> value = string_bytes(data);
            attribute.value.assign(value.begin(), value.end());
        }
        out.attributes.push_back(std::move(attribute));
    }
    return out;
}

SerialNumber serial_of(const ASN1_INTEGER* integer) {
    SerialNumber serial;
    if (integer == nullptr) return serial;
    std::span<const unsigned char> bytes = string_bytes(integer);
    while (bytes.size() > 1 && bytes.front() == 0) bytes = bytes.subspan(1);
    serial.magnitude.assign(bytes.begin(), bytes.end());
    if (serial.magnitude.empty()) serial.magnitude.push_back(0);
    serial.negative = ASN1_STRING_type(integer) == V_ASN1_NEG_INTEGER;
    return serial;
}

std::optional<CivilTime> time_of(const ASN1_TIME* time) {
    std::tm tm{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Each attribute of a set left encoded, decoded one at a time, with the
// values of its SET OF left encoded.
template <typename Visit>
void for_each_attribute(const EncodedSpan* attributes, Visit visit) {
    ElementReader reader(bytes_of(attributes));
    while (!reader.at_end()) {
        const PartsPtr<AttributeParts> attribute(reader.next(decode_attribute));
        if (attribute && !visit(*attribute)) return;
    }
}

// The signingTime authenticated attribute: the first value of the first
// such attribute, where it is a time (as libcrypto's PKCS7 reads it).
std::optional<CivilTime> signing_time_of(const SignerInfoParts& signer) {
    std::optional<CivilTime> time;
    for_each_attribute(signer.authenticated_attributes, [&](const AttributeParts& attribute) {
        if (OBJ_obj2nid(attribute.type) != NID_pkcs9_signingTime) return true;
        ElementReader values(bytes_of(attribute.values));
        if (!values.at_end()) {
            const TimePtr value(values.next(d2i_ASN1_TIME));
            if (value) time = time_of(value.get());
        }
        return false;
    });
    ERR_clear_error();
    return time;
}

std::optional<CivilTime> countersignature_time(std::span<const unsigned char> value) {
    const PartsPtr<SignerInfoParts> signer = decode_whole(decode_signer_info, value);
    if (!signer) return std::nullopt;
    return signing_time_of(*signer);
}

// An RFC 3161 token is a SignedData whose content is a TSTInfo in an OCTET
// STRING; its certificates are never decoded.
std::optional<CivilTime> timestamp_time(std::span<const unsigned char> value) {
    const PartsPtr<SignedMessageParts> token = decode_whole(decode_signed_message, value);
    if (!token || OBJ_obj2nid(token->type) != NID_pkcs7_signed || token->signed_data == nullptr) return std::nullopt;
    const ContentInfoParts* content = token->signed_data->content;
    if (OBJ_obj2nid(content->type) != NID_id_smime_ct_TSTInfo || content->content == nullptr ||
        content->content->type != V_ASN1_OCTET_STRING) {
        return std::nullopt;
    }
    const PartsPtr<TstInfoParts> info =
        decode_whole(decode_tst_info, string_bytes(content->content->value.octet_string));
    if (!info) return std::nullopt;
    return time_of(info->time);
}

// Each value of an attribute that is a SEQUENCE (a signature, a signer, a
// token), whole and in place, one at a time.
template <typename Visit>
void for_each_sequence_value(const AttributeParts& attribute, Visit visit) {
    ElementReader values(bytes_of(attribute.values));
    while (!values.at_end()) {
        const std::span<const unsigned char> value = values.next_sequence();
        if (!value.empty()) visit(value);
    }
}

SignerDetails signer_of(const SignerInfoParts& signer) {
    SignerDetails out;
    out.issuer = name_of(signer.issuer_and_serial->issuer);
    out.serial = serial_of(signer.issuer_and_serial->serial);
    out.signing_time = signing_time_of(signer);
    for_each_attribute(signer.unauthenticated_attributes, [&](const AttributeParts& attribute) {
        const std::string oid = oid_text(attribute.type);
        for_each_sequence_value(attribute, [&](std::span<const unsigned char> value) {
            if (oid == oid_nested_signature) {
                out.nested.emplace_back(value.begin(), value.end());
            } else if (oid == oid_countersignature && !out.countersignature_time) {
                out.countersignature_time = countersignature_time(value);
            } else if (oid == oid_rfc3161_timestamp && !out.timestamp_time) {
                out.timestamp_time = timestamp_time(value);
            }
        });
        return true;
    });
    ERR_clear_error();
    return out;
}

CertificateDetails certificate_of(const CertificateParts& certificate) {
    CertificateDetails out;
    const TbsCertificateParts* tbs = certificate.tbs;
    out.subject = name_of(tbs->subject);
    out.issuer = name_of(tbs->issuer);
    out.serial = serial_of(tbs->serial);
    out.not_before = time_of(tbs->validity->notBefore);
    out.not_after = time_of(tbs->validity->notAfter);
    return out;
}

// The whole encoding of a SEQUENCE value, tag and length included.
std::span<const unsigned char> sequence_der(const ASN1_TYPE* value) {
    if (value == nullptr || value->type != V_ASN1_SEQUENCE) return {};
    return string_bytes(value->value.sequence);
}

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }: the algorithm and digest of the second element.
void read_indirect_data(const ASN1_TYPE* content, std::string& error, std::string& algorithm_oid,
                        std::vector<unsigned char>& digest_bytes) {
    const std::span<const unsigned char> der = sequence_der(content);
    if (der.empty()) {
        error = signature_error_no_indirect_data;
        return;
    }
    const unsigned char* p = der.data();
    const SequencePtr elements(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
    if (!elements || sk_ASN1_TYPE_num(elements.get()) < 2) {
        error = signature_error_no_indirect_data;
        return;
    }
    const std::span<const unsigned char> digest_info = sequence_der(sk_ASN1_TYPE_value(elements.get(), 1));
    const unsigned char* q = digest_info.data();
    const X509SigPtr sig(digest_info.empty() ? nullptr
                                             : d2i_X509_SIG(nullptr, &q, static_cast<long>(digest_info.size())));
    if (!sig) {
        error = signature_error_no_indirect_data;
        return;
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(sig.get(), &algorithm, &digest);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    algorithm_oid = oid_text(object);
    const std::span<const unsigned char> bytes = string_bytes(digest);
    digest_bytes.assign(bytes.begin(), bytes.end());
}

// Each signer and each certificate decodes, as libcrypto's own PKCS7 (and
// CryptoAPI) ask of a message: one that does not makes the whole no
// SignedData. Each is decoded and let go, so that this holds no more than one.
bool parts_decode(const SignedDataParts& parts) {
    ElementReader signers(bytes_of(parts.signer_infos));
    while (!signers.at_end()) {
        if (!PartsPtr<SignerInfoParts>(signers.next(decode_signer_info))) return false;
    }
    ElementReader certificates(bytes_of(parts.certificates));
    while (!certificates.at_end()) {
        if (!PartsPtr<CertificateParts>(certificates.next(decode_certificate))) return false;
    }
    return true;
}

// What names a certificate as a signer's: its issuer as encoded and its
// serial number's sign and content, in one string to look up.
std::string identifier_key(const EncodedSpan* issuer, const ASN1_INTEGER* serial) {
    const std::span<const unsigned char> name = bytes_of(issuer);
    const std::span<const unsigned char> number = string_bytes(serial);
    std::string key(1, serial != nullptr && ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? '-' : '+');
    key.append(std::to_string(number.size())).push_back(':');
    key.append(number.begin(), number.end());
    key.append(name.begin(), name.end());
    return key;
}

struct SignerCertificate {
    std::size_t index = 0;
    std::span<const unsigned char> subject;  // encoded, in the message's bytes
};

// For each signer in order, the first certificate its issuer and serial
// name: the signers' identifiers first, then each certificate read once.
std::vector<std::optional<SignerCertificate>> signer_certificates(const SignedDataParts& parts) {
    std::unordered_map<std::string, std::vector<std::size_t>> signers_by_key;
    std::size_t signers = 0;
    ElementReader signer_reader(bytes_of(parts.signer_infos));
    while (!signer_reader.at_end()) {
        const PartsPtr<SignerInfoParts> signer(signer_reader.next(decode_signer_info));
        if (!signer) continue;  // (as for_each_signer passes it over)
        signers_by_key[identifier_key(signer->issuer_and_serial->issuer, signer->issuer_and_serial->serial)].push_back(
            signers++);
    }
    std::vector<std::optional<SignerCertificate>> found(signers);
    ElementReader certificate_reader(bytes_of(parts.certificates));
    for (std::size_t index = 0; !signers_by_key.empty() && !certificate_reader.at_end(); ++index) {
        const PartsPtr<CertificateParts> certificate(certificate_reader.next(decode_certificate));
        if (!certificate) continue;
        const auto match = signers_by_key.find(identifier_key(certificate->tbs->issuer, certificate->tbs->serial));
        if (match == signers_by_key.end()) continue;
        for (const std::size_t signer : match->second)
            found[signer] = SignerCertificate{index, bytes_of(certificate->tbs->subject)};
        signers_by_key.erase(match);  // the first certificate that matches is the signer's
    }
    return found;
}

}  // namespace

// The decoded message, its certificates and signer infos still encoded
// where they lie in the bytes decoded.
struct SignedData::Message {
    PartsPtr<SignedMessageParts> parts;
};

SignedData::SignedData(std::span<const unsigned char> der) {
    // libcrypto hands a value's content on with an int length.
    if (der.size() > static_cast<std::size_t>(INT_MAX)) {
        error_ = signature_error_not_signed_data;
        return;
    }
    const unsigned char* p = der.data();
    PartsPtr<SignedMessageParts> parts(decode_signed_message(&p, static_cast<long>(der.size())));
    if (!parts || OBJ_obj2nid(parts->type) != NID_pkcs7_signed || parts->signed_data == nullptr ||
        !parts_decode(*parts->signed_data)) {
        ERR_clear_error();
        error_ = signature_error_not_signed_data;
        return;
    }
    const ContentInfoParts* content = parts->signed_data->content;
    if (oid_text(content->type) != oid_spc_indirect_data) {
        error_ = signature_error_no_indirect_data;
    } else {
        read_indirect_data(content->content, error_, digest_algorithm_oid_, signed_digest_);
    }
    ERR_clear_error();
    message_ = std::make_unique<Message>(Message{std::move(parts)});
}

SignedData::~SignedData() = default;
SignedData::SignedData(SignedData&&) noexcept = default;
SignedData& SignedData::operator=(SignedData&&) noexcept = default;

void SignedData::for_each_signer(const std::function<void(SignerDetails&)>& visit) const {
    if (!message_) return;
    const std::vector<std::optional<SignerCertificate>> certificates =
        signer_certificates(*message_->parts->signed_data);
    ElementReader signers(bytes_of(message_->parts->signed_data->signer_infos));
    std::size_t index = 0;
    while (!signers.at_end()) {
        const std::span<const unsigned char> encoded = signers.next_sequence();
        const PartsPtr<SignerInfoParts> signer = decode_whole(decode_signer_info, encoded);
        if (!signer) continue;  // (every one decoded when the message was read)
        SignerDetails details = signer_of(*signer);
        details.index = index;
        details.encoded = encoded;
        if (index < certificates.size() && certificates[index]) {
            EncodedSpan subject{certificates[index]->subject.data(),
                                static_cast<long>(certificates[index]->subject.size())};
            details.subject = name_of(&subject);
            details.certificate_index = certificates[index]->index;
        }
        ++index;
        visit(details);
    }
    ERR_clear_error();
}

namespace {

struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct AlgorithmFree {
    void operator()(X509_ALGOR* algorithm) const { X509_ALGOR_free(algorithm); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct OctetStringFree {
    void operator()(ASN1_OCTET_STRING* s) const { ASN1_OCTET_STRING_free(s); }
};

// The contents octets of a value, without its tag and length: what a
// signer's messageDigest covers of a content that is not data.
std::span<const unsigned char> contents_of(std::span<const unsigned char> der) {
    if (der.empty()) return {};
    const unsigned char* p = der.data();
    long length = 0;
    int tag = 0;
    int tag_class = 0;
    const int info = ASN1_get_object(&p, &length, &tag, &tag_class, static_cast<long>(der.size()));
    if ((info & 0x80) != 0 || (info & V_ASN1_CONSTRUCTED) == 0 || length < 0 ||
        static_cast<std::size_t>(length) > der.size() - static_cast<std::size_t>(p - der.data())) {
        return {};
    }
    return {p, static_cast<std::size_t>(length)};
}

// What the signers sign of the content: a data content's octets, or the
// contents octets of any other (Authenticode's SpcIndirectDataContent).
std::span<const unsigned char> signed_content(const ContentInfoParts* content) {
    if (content == nullptr || content->content == nullptr) return {};
    if (content->content->type == V_ASN1_OCTET_STRING) return string_bytes(content->content->value.octet_string);
    return contents_of(sequence_der(content->content));
}

// The first value of the messageDigest authenticated attribute.
std::vector<unsigned char> message_digest_of(const SignerInfoParts& signer) {
    std::vector<unsigned char> digest;
    for_each_attribute(signer.authenticated_attributes, [&](const AttributeParts& attribute) {
        if (OBJ_obj2nid(attribute.type) != NID_pkcs9_messageDigest) return true;
        ElementReader values(bytes_of(attribute.values));
        if (!values.at_end()) {
            const std::unique_ptr<ASN1_OCTET_STRING, OctetStringFree> value(values.next(d2i_ASN1_OCTET_STRING));
            const std::span<const unsigned char> bytes = string_bytes(value.get());
            digest.assign(bytes.begin(), bytes.end());
        }
        return false;
    });
    return digest;
}

bool verifies(const SignerInfoParts& signer, std::span<const unsigned char> content, X509* certificate) {
    const std::span<const unsigned char> algorithm_der = bytes_of(signer.digest_algorithm);
    const unsigned char* p = algorithm_der.data();
    const std::unique_ptr<X509_ALGOR, AlgorithmFree> algorithm(
        algorithm_der.empty() ? nullptr : d2i_X509_ALGOR(nullptr, &p, static_cast<long>(algorithm_der.size())));
    const EVP_MD* md = algorithm ? EVP_get_digestbyobj(algorithm->algorithm) : nullptr;
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (md == nullptr || key == nullptr || content.empty()) return false;

    // With authenticated attributes the signature is over their SET (the
    // [0] IMPLICIT tag read as SET OF), and their messageDigest stands for
    // the content.
    std::vector<unsigned char> signed_bytes;
    const std::span<const unsigned char> attributes = bytes_of(signer.authenticated_attributes);
    if (attributes.empty()) {
        signed_bytes.assign(content.begin(), content.end());
    } else {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digest_size = 0;
        if (EVP_Digest(content.data(), content.size(), digest, &digest_size, md, nullptr) != 1) return false;
        if (message_digest_of(signer) != std::vector<unsigned char>(digest, digest + digest_size)) return false;
        signed_bytes.assign(attributes.begin(), attributes.end());
        signed_bytes[0] = V_ASN1_SET | V_ASN1_CONSTRUCTED;
    }
    const std::span<const unsigned char> signature = string_bytes(signer.encrypted_digest);
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context) throw std::bad_alloc();
    return EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), signed_bytes.data(),
                            signed_bytes.size()) == 1;
}

}  // namespace

bool SignedData::signer_signature_verifies(const SignerDetails& signer,
                                           std::span<const unsigned char> certificate) const {
    if (!message_ || certificate.empty() || certificate.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const PartsPtr<SignerInfoParts> info = decode_whole(decode_signer_info, signer.encoded);
    const unsigned char* p = certificate.data();
    const std::unique_ptr<X509, CertificateFree> x509(d2i_X509(nullptr, &p, static_cast<long>(certificate.size())));
    const bool result =
        info && x509 && verifies(*info, signed_content(message_->parts->signed_data->content), x509.get());
    ERR_clear_error();
    return result;
}

DistinguishedName decode_name(std::span<const unsigned char> der) {
    EncodedSpan span{der.data(), static_cast<long>(der.size())};
    return name_of(&span);
}

void SignedData::for_each_encoded_certificate(const std::function<void(std::span<const unsigned char>)>& visit) const {
    if (!message_) return;
    ElementReader certificates(bytes_of(message_->parts->signed_data->certificates));
    while (!certificates.at_end()) visit(certificates.next_sequence());
    ERR_clear_error();
}

void SignedData::for_each_certificate(const std::function<void(const CertificateDetails&)>& visit) const {
    if (!message_) return;
    ElementReader certificates(bytes_of(message_->parts->signed_data->certificates));
    while (!certificates.at_end()) {
        const PartsPtr<CertificateParts> certificate(certificates.next(decode_certificate));
        CertificateDetails details;
        if (certificate) {
            details = certificate_of(*certificate);
        } else {
            details.decoded = false;  // (every one decoded when the message was read)
        }
        visit(details);
    }
    ERR_clear_error();
}

}  // namespace quillon
