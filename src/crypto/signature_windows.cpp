// Authenticode SignedData through CryptoAPI: the message by CryptMsg*, names,
// times and SpcIndirectDataContent by CryptDecodeObjectEx (the last with
// wintrust's decoder, which crypt32 finds by its structure type).
#include <windows.h>  // before the headers below, which need its types

#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>

#include "crypto/signature.h"
#include "crypto/signature_oids.h"

namespace quillon {
namespace {

// Builds the decoded view of a signature from one open CryptoAPI message handle. The constructor
// opens the bytes, accepts only a signed message, reads the signed digest and keeps the handle;
// the visitors and the signature check later ask that handle for one signer or certificate at a
// time. When the bytes are no signed message no handle is kept, so the visitors call nothing and
// the check returns false. The helpers turn CryptoAPI's structures into values of their own,
// because the buffers those structures point into are released as soon as each item has been read.
constexpr DWORD encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};
template <typename T>
using Decoded = std::unique_ptr<T, LocalFreer>;

// CryptDecodeObjectEx into a buffer of its own allocation; empty on failure.
template <typename T>
Decoded<T> decode(LPCSTR structure, const BYTE* bytes, DWORD size) {
    // CryptoAPI allocates the structure and what it points to as one block, so a single LocalFree
    // releases it all. Pointers inside the result are valid only while the Decoded that owns it
    // lives. The no-copy flag is not passed, so the result does not point back into the input
    // bytes.
    void* out = nullptr;
    DWORD out_size = 0;
    if (bytes == nullptr || size == 0 ||
        !CryptDecodeObjectEx(encoding, structure, bytes, size, CRYPT_DECODE_ALLOC_FLAG, nullptr, &out, &out_size)) {
        return Decoded<T>();
    }
    return Decoded<T>(static_cast<T*>(out));
}

struct MessageCloser {
    void operator()(void* message) const { CryptMsgClose(message); }
};
using MessageHandle = std::unique_ptr<void, MessageCloser>;

MessageHandle open_message(std::span<const unsigned char> der) {
    if (der.empty() || der.size() > MAXDWORD) return MessageHandle();
    // A message type of 0 lets CryptoAPI take the type from the encoding itself; callers that need
    // a certain type must ask for it afterwards.
    MessageHandle message(CryptMsgOpenToDecode(encoding, 0, 0, 0, nullptr, nullptr));
    // TRUE marks this as the last piece, so the whole encoding has to arrive in this one call. On
    // failure the unique_ptr closes the handle.
    if (!message || !CryptMsgUpdate(message.get(), der.data(), static_cast<DWORD>(der.size()), TRUE)) {
        return MessageHandle();
    }
    return message;
}

// A parameter of the message, whole; empty when the message has none.
std::vector<BYTE> message_param(HCRYPTMSG message, DWORD type, DWORD index = 0) {
    DWORD size = 0;
    // The first call asks only for the size and the second fills the buffer. A failed call and a
    // parameter of no bytes both come back as an empty vector, which callers treat alike.
    if (!CryptMsgGetParam(message, type, index, nullptr, &size) || size == 0) return {};
    std::vector<BYTE> bytes(size);
    if (!CryptMsgGetParam(message, type, index, bytes.data(), &size)) return {};
    // The second call may report fewer bytes than the first asked for. Structures returned this
    // way hold pointers into this same buffer, so the vector must outlive their use.
    bytes.resize(size);
    return bytes;
}

DWORD message_count(HCRYPTMSG message, DWORD type) {
    DWORD count = 0;
    DWORD size = sizeof count;
    // A failed query counts as none, so that loops over signers or certificates do not run.
    if (!CryptMsgGetParam(message, type, 0, &count, &size)) return 0;
    return count;
}

std::string utf8_of(const wchar_t* text, std::size_t length) {
    // The conversion takes an int length and fails on 0, so both ends are cut off here. With an
    // explicit length it writes no terminator, and the size it reports is exactly that of the
    // text.
    if (length == 0 || length > INT_MAX) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

// An OID as CryptoAPI gives it, dotted, up to the bound both builds keep.
std::string oid_text(const char* oid) {
    if (oid == nullptr) return {};
    const std::size_t length = std::strlen(oid);
    // A text of exactly 1,024 characters is still returned whole; one of 1,025 becomes the fixed
    // text.
    return length > oid_text_bound ? oid_past_bound : std::string(oid, length);
}

DistinguishedName name_of(const CERT_NAME_BLOB& blob) {
    DistinguishedName out;
    // A name past the bound is never decoded: only its size is reported, with no attributes. A
    // name that fails to decode also has no attributes, but leaves too_large untouched.
    if (blob.cbData > name_size_bound) {
        out.too_large = blob.cbData;
        return out;
    }
    const Decoded<CERT_NAME_INFO> info = decode<CERT_NAME_INFO>(X509_UNICODE_NAME, blob.pbData, blob.cbData);
    if (!info) return out;
    for (DWORD r = 0; r < info->cRDN; ++r) {
        const CERT_RDN& rdn = info->rgRDN[r];
        for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
            const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[a];
            NameAttribute entry;
            entry.oid = oid_text(attribute.pszObjId);
            // Attributes of one multi-valued RDN share its number: a first RDN of two attributes
            // followed by an RDN of one gives 0, 0, 1.
            entry.rdn = r;
            // These two value types carry raw bytes rather than UTF-16, so they are copied as they
            // are.
            if (attribute.dwValueType == CERT_RDN_ENCODED_BLOB || attribute.dwValueType == CERT_RDN_OCTET_STRING) {
                entry.value.assign(attribute.Value.pbData, attribute.Value.pbData + attribute.Value.cbData);
            } else {
                // X509_UNICODE_NAME gives each string as UTF-16 with a
                // terminator, which some versions count in the length.
                const wchar_t* text = reinterpret_cast<const wchar_t*>(attribute.Value.pbData);
                // The blob's size is in bytes. Two letters with a counted terminator are 6 bytes,
                // so length 3, cut to 2; without it they are 4 bytes and length 2 stands.
                std::size_t length = attribute.Value.cbData / sizeof(wchar_t);
                if (length > 0 && text[length - 1] == L'\0') --length;
                entry.value = utf8_of(text, length);
            }
            out.attributes.push_back(std::move(entry));
        }
    }
    return out;
}

// CryptoAPI keeps an INTEGER's two's complement content little-endian.
SerialNumber serial_of(const CRYPT_INTEGER_BLOB& blob) {
    SerialNumber serial;
    std::vector<unsigned char> bytes(blob.pbData, blob.pbData + blob.cbData);
    std::reverse(bytes.begin(), bytes.end());
    // After the reversal the most significant byte is first, and its top bit is the sign.
    if (!bytes.empty() && (bytes.front() & 0x80) != 0) {
        serial.negative = true;
        // The magnitude of a negative number: invert and add one.
        unsigned carry = 1;
        // Runs from the least significant byte up so the carry can travel. The bytes FF 00 (-256)
        // become 00 with carry 1, then 01, giving 01 00, which is 256.
        for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
            // The cast cuts the inverted value back to one byte; ~ works on an int, whose set
            // upper bits would spoil the carry.
            const unsigned sum = static_cast<unsigned char>(~*it) + carry;
            *it = static_cast<unsigned char>(sum);
            carry = sum >> 8;
        }
    }
    // Drops leading zeros but stops at the last byte, so zero stays a single 00. The bytes 00 80
    // become 80, and FF 7F (-129), inverted to 00 81, becomes 81.
    std::size_t first = 0;
    while (first + 1 < bytes.size() && bytes[first] == 0) ++first;
    serial.magnitude.assign(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end());
    if (serial.magnitude.empty()) serial.magnitude.push_back(0);
    return serial;
}

std::optional<CivilTime> time_of(const FILETIME& time) {
    SYSTEMTIME t;
    // FILETIME counts in UTC and no time zone is applied. SYSTEMTIME already has the full year and
    // months from 1, so no field needs an offset; the milliseconds are dropped.
    if (!FileTimeToSystemTime(&time, &t)) return std::nullopt;
    return CivilTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// Returns the first attribute with this OID, or null. The pointer leads into the caller's
// structure and lasts no longer than it does.
const CRYPT_ATTRIBUTE* find_attribute(const CRYPT_ATTRIBUTES& attributes, const char* oid) {
    for (DWORD i = 0; i < attributes.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attribute = attributes.rgAttr[i];
        if (attribute.pszObjId != nullptr && std::string_view(attribute.pszObjId) == oid) return &attribute;
    }
    return nullptr;
}

std::optional<CivilTime> signing_time_of(const CMSG_SIGNER_INFO& signer) {
    const CRYPT_ATTRIBUTE* attribute = find_attribute(signer.AuthAttrs, oid_signing_time);
    // Only the first value of the first such attribute is looked at. If it does not decode as a
    // time, the result is empty and later ones are not tried.
    if (attribute == nullptr || attribute->cValue == 0) return std::nullopt;
    const Decoded<FILETIME> time =
        decode<FILETIME>(X509_CHOICE_OF_TIME, attribute->rgValue[0].pbData, attribute->rgValue[0].cbData);
    if (!time) return std::nullopt;
    return time_of(*time);
}

std::optional<CivilTime> countersignature_time(const CRYPT_ATTR_BLOB& value) {
    // A countersignature's value is a bare SignerInfo, not a whole message, so it is decoded
    // directly instead of being opened as a message.
    const Decoded<CMSG_SIGNER_INFO> signer = decode<CMSG_SIGNER_INFO>(PKCS7_SIGNER_INFO, value.pbData, value.cbData);
    if (!signer) return std::nullopt;
    return signing_time_of(*signer);
}

// The content of a message: as it is, or unwrapped from the OCTET STRING
// that CMS puts around a content of another type than data.
template <typename T>
Decoded<T> decode_content(LPCSTR structure, const std::vector<BYTE>& content) {
    if (content.empty() || content.size() > MAXDWORD) return Decoded<T>();
    // The direct reading comes first; the OCTET STRING is tried only when that fails. The second
    // result has its own allocation, so it survives the release of inner on return.
    Decoded<T> decoded = decode<T>(structure, content.data(), static_cast<DWORD>(content.size()));
    if (decoded) return decoded;
    const Decoded<CRYPT_DATA_BLOB> inner =
        decode<CRYPT_DATA_BLOB>(X509_OCTET_STRING, content.data(), static_cast<DWORD>(content.size()));
    if (!inner) return Decoded<T>();
    return decode<T>(structure, inner->pbData, inner->cbData);
}

// TSTInfo ::= SEQUENCE { version, policy, messageImprint, serialNumber,
// genTime GeneralizedTime, ... }: genTime is the fifth element. Read as a
// sequence of any, since not every crypt32 (Wine's) decodes TIMESTAMP_INFO.
constexpr DWORD tst_info_gen_time = 4;

std::optional<CivilTime> timestamp_time(const CRYPT_ATTR_BLOB& value) {
    // The token is a complete message of its own, so it gets its own handle, closed when this
    // returns.
    const MessageHandle token = open_message({value.pbData, value.cbData});
    if (!token) return std::nullopt;
    const Decoded<CRYPT_SEQUENCE_OF_ANY> info =
        decode_content<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, message_param(token.get(), CMSG_CONTENT_PARAM));
    // Index 4 needs at least five elements. The optional fields of a TSTInfo come after genTime,
    // so they cannot shift its position.
    if (!info || info->cValue <= tst_info_gen_time) return std::nullopt;
    const CRYPT_DER_BLOB& gen_time = info->rgValue[tst_info_gen_time];
    const Decoded<FILETIME> time = decode<FILETIME>(X509_CHOICE_OF_TIME, gen_time.pbData, gen_time.cbData);
    if (!time) return std::nullopt;
    return time_of(*time);
}

SignerDetails signer_of(const CMSG_SIGNER_INFO& signer) {
    SignerDetails out;
    out.issuer = name_of(signer.Issuer);
    out.serial = serial_of(signer.SerialNumber);
    out.signing_time = signing_time_of(signer);
    for (DWORD i = 0; i < signer.UnauthAttrs.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attribute = signer.UnauthAttrs.rgAttr[i];
        if (attribute.pszObjId == nullptr) continue;
        const std::string_view oid = attribute.pszObjId;
        for (DWORD v = 0; v < attribute.cValue; ++v) {
            const CRYPT_ATTR_BLOB& value = attribute.rgValue[v];
            if (oid == oid_nested_signature) {
                // Each nested signature is copied out, because the value lies in a buffer the
                // caller drops after this signer.
                if (value.cbData != 0) out.nested.emplace_back(value.pbData, value.pbData + value.cbData);
            } else if (oid == oid_countersignature && !out.countersignature_time) {
                // The first countersignature that yields a time wins. One that yields none leaves
                // the field empty, so the next value is still tried; the time-stamp below works
                // the same way.
                out.countersignature_time = countersignature_time(value);
            } else if (oid == oid_rfc3161_timestamp && !out.timestamp_time) {
                out.timestamp_time = timestamp_time(value);
            }
        }
    }
    return out;
}

CertificateDetails certificate_of(const std::vector<BYTE>& encoded) {
    CertificateDetails out;
    PCCERT_CONTEXT context =
        encoded.empty() || encoded.size() > MAXDWORD
            ? nullptr
            : CertCreateCertificateContext(encoding, encoded.data(), static_cast<DWORD>(encoded.size()));
    // A certificate that does not decode is still returned, marked as not decoded, so that callers
    // counting certificates keep their place.
    if (context == nullptr) {
        out.decoded = false;
        return out;
    }
    // This points into the context, so everything taken from it must be copied before the context
    // is freed below.
    const CERT_INFO& info = *context->pCertInfo;
    out.subject = name_of(info.Subject);
    out.issuer = name_of(info.Issuer);
    out.serial = serial_of(info.SerialNumber);
    out.not_before = time_of(info.NotBefore);
    out.not_after = time_of(info.NotAfter);
    CertFreeCertificateContext(context);
    return out;
}

void read_indirect_data(HCRYPTMSG message, std::string& error, std::string& algorithm_oid,
                        std::vector<unsigned char>& digest) {
    const std::vector<BYTE> type = message_param(message, CMSG_INNER_CONTENT_TYPE_PARAM);
    // CryptoAPI returns the content type as a terminated string, so the view ends at the
    // terminator and not at the buffer's size.
    if (type.empty() || std::string_view(reinterpret_cast<const char*>(type.data())) != oid_spc_indirect_data) {
        error = signature_error_no_indirect_data;
        return;
    }
    // The parameter's buffer is a temporary that ends with this statement; the decoded content
    // does not depend on it.
    const Decoded<SPC_INDIRECT_DATA_CONTENT> content = decode_content<SPC_INDIRECT_DATA_CONTENT>(
        SPC_INDIRECT_DATA_CONTENT_STRUCT, message_param(message, CMSG_CONTENT_PARAM));
    if (!content) {
        error = signature_error_no_indirect_data;
        return;
    }
    algorithm_oid = oid_text(content->DigestAlgorithm.pszObjId);
    digest.assign(content->Digest.pbData, content->Digest.pbData + content->Digest.cbData);
}

// What names a certificate as a signer's: its issuer as encoded and its
// serial number's content as CryptoAPI keeps it, in one string to look up.
std::string identifier_key(const CERT_NAME_BLOB& issuer, const CRYPT_INTEGER_BLOB& serial) {
    // The length in front marks where the serial ends and the issuer begins. Without it, serial 01
    // with an issuer starting 02 could give the same key as serial 01 02. The sign needs no mark,
    // as the two's complement content carries it.
    std::string key = std::to_string(serial.cbData) + ":";
    key.append(reinterpret_cast<const char*>(serial.pbData), serial.cbData);
    key.append(reinterpret_cast<const char*>(issuer.pbData), issuer.cbData);
    return key;
}

struct SignerCertificate {
    std::size_t index = 0;
    // Held decoded, not as a view, because the certificate's context is freed before the result is
    // used.
    DistinguishedName subject;
};

// For each signer in order, the first certificate its issuer and serial
// name: the signers' identifiers first, then each certificate read once.
std::vector<std::optional<SignerCertificate>> signer_certificates(HCRYPTMSG message) {
    // A key maps to a list because several signers may name the same certificate.
    std::map<std::string, std::vector<std::size_t>> signers_by_key;
    const DWORD signers = message_count(message, CMSG_SIGNER_COUNT_PARAM);
    for (DWORD i = 0; i < signers; ++i) {
        const std::vector<BYTE> bytes = message_param(message, CMSG_SIGNER_CERT_INFO_PARAM, i);
        // A signer whose identifier cannot be read is left out of the map, and its slot in the
        // result stays empty.
        if (bytes.size() < sizeof(CERT_INFO)) continue;
        const CERT_INFO& info = *reinterpret_cast<const CERT_INFO*>(bytes.data());
        signers_by_key[identifier_key(info.Issuer, info.SerialNumber)].push_back(i);
    }
    std::vector<std::optional<SignerCertificate>> found(signers);
    const DWORD certificates = message_count(message, CMSG_CERT_COUNT_PARAM);
    // Ends early once every listed signer has its certificate. A certificate that does not decode
    // is skipped but still counted, so index remains its position in the message.
    for (DWORD index = 0; !signers_by_key.empty() && index < certificates; ++index) {
        const std::vector<BYTE> encoded = message_param(message, CMSG_CERT_PARAM, index);
        PCCERT_CONTEXT context =
            encoded.empty() || encoded.size() > MAXDWORD
                ? nullptr
                : CertCreateCertificateContext(encoding, encoded.data(), static_cast<DWORD>(encoded.size()));
        if (context == nullptr) continue;
        const CERT_INFO& info = *context->pCertInfo;
        const auto match = signers_by_key.find(identifier_key(info.Issuer, info.SerialNumber));
        if (match != signers_by_key.end()) {
            for (const std::size_t signer : match->second)
                found[signer] = SignerCertificate{index, name_of(info.Subject)};
            // With the key gone, a later certificate with the same issuer and serial cannot
            // replace this one.
            signers_by_key.erase(match);  // the first certificate that matches is the signer's
        }
        CertFreeCertificateContext(context);
    }
    return found;
}

}  // namespace

// The open message: CryptoAPI hands out its signers and certificates one at
// a time.
struct SignedData::Message {
    MessageHandle handle;
};

SignedData::SignedData(std::span<const unsigned char> der) {
    MessageHandle message = open_message(der);
    DWORD type = 0;
    DWORD size = sizeof type;
    // Opening accepts other PKCS #7 types too, such as enveloped data, so the type is checked
    // here.
    if (!message || !CryptMsgGetParam(message.get(), CMSG_TYPE_PARAM, 0, &type, &size) || type != CMSG_SIGNED) {
        error_ = signature_error_not_signed_data;
        return;
    }
    // A failure here sets the error but does not stop construction: the message is kept, and its
    // signers and certificates can still be visited.
    read_indirect_data(message.get(), error_, digest_algorithm_oid_, signed_digest_);
    message_ = std::make_unique<Message>(Message{std::move(message)});
}

// Defined here, where Message is complete, since destroying or replacing message_ has to destroy a
// Message.
SignedData::~SignedData() = default;
SignedData::SignedData(SignedData&&) noexcept = default;
SignedData& SignedData::operator=(SignedData&&) noexcept = default;

void SignedData::for_each_signer(const std::function<void(SignerDetails&)>& visit) const {
    if (!message_) return;
    HCRYPTMSG message = message_->handle.get();
    std::vector<std::optional<SignerCertificate>> certificates = signer_certificates(message);
    const DWORD signers = message_count(message, CMSG_SIGNER_COUNT_PARAM);
    for (DWORD i = 0; i < signers; ++i) {
        const std::vector<BYTE> bytes = message_param(message, CMSG_SIGNER_INFO_PARAM, i);
        if (bytes.size() < sizeof(CMSG_SIGNER_INFO)) continue;
        // CryptMsgGetParam lays the structure out at the buffer's start, and
        // std::vector's storage is aligned for it.
        SignerDetails details = signer_of(*reinterpret_cast<const CMSG_SIGNER_INFO*>(bytes.data()));
        // This is the signer's number in the message, not a count of visits, so a skipped signer
        // does not shift it. signer_signature_verifies hands it back to CryptoAPI to find the
        // signer.
        details.index = i;
        if (i < certificates.size() && certificates[i]) {
            // Each slot is read once, by its own signer, so the subject can be moved out.
            details.subject = std::move(certificates[i]->subject);
            details.certificate_index = certificates[i]->index;
        }
        visit(details);
    }
}

void SignedData::for_each_certificate(const std::function<void(const CertificateDetails&)>& visit) const {
    if (!message_) return;
    HCRYPTMSG message = message_->handle.get();
    const DWORD certificates = message_count(message, CMSG_CERT_COUNT_PARAM);
    // Each certificate is visited in message order, decoded or not, so the position of a call
    // matches a signer's certificate_index.
    for (DWORD i = 0; i < certificates; ++i) visit(certificate_of(message_param(message, CMSG_CERT_PARAM, i)));
}

bool SignedData::signer_signature_verifies(const SignerDetails& signer,
                                           std::span<const unsigned char> certificate) const {
    // The sizes and the signer index become DWORDs below. An index of 4,294,967,296 would wrap to
    // 0 and check the wrong signer.
    if (!message_ || certificate.empty() || certificate.size() > MAXDWORD || signer.index > MAXDWORD) return false;
    PCCERT_CONTEXT context =
        CertCreateCertificateContext(encoding, certificate.data(), static_cast<DWORD>(certificate.size()));
    if (context == nullptr) return false;
    // CryptoAPI hashes the content as Authenticode asks (the contents
    // octets of a content that is not data), as WinVerifyTrust relies on.
    CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.dwSignerIndex = static_cast<DWORD>(signer.index);
    // Tells CryptoAPI that pvSigner is a certificate context, whose public key is the one to check
    // with.
    parameters.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
    parameters.pvSigner = const_cast<CERT_CONTEXT*>(context);
    // True means that this signer's signature matches under the given certificate's key. No chain
    // is built here, so it says nothing on who issued the certificate.
    const bool verified =
        CryptMsgControl(message_->handle.get(), 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &parameters) != FALSE;
    CertFreeCertificateContext(context);
    return verified;
}

DistinguishedName decode_name(std::span<const unsigned char> der) {
    // Returns before the size is narrowed to a DWORD: 4,294,967,297 bytes would otherwise pass for
    // a name of 1 byte.
    if (der.size() > MAXDWORD) return DistinguishedName{{}, der.size()};
    // The blob's pointer type is not const, but name_of only reads through it.
    CERT_NAME_BLOB blob{static_cast<DWORD>(der.size()), const_cast<BYTE*>(der.data())};
    return name_of(blob);
}

void SignedData::for_each_encoded_certificate(const std::function<void(std::span<const unsigned char>)>& visit) const {
    if (!message_) return;
    HCRYPTMSG message = message_->handle.get();
    const DWORD certificates = message_count(message, CMSG_CERT_COUNT_PARAM);
    // The span covers a temporary buffer that lasts just for this call, so a visitor that wants
    // the bytes later must copy them. A certificate that cannot be fetched arrives as an empty
    // span.
    for (DWORD i = 0; i < certificates; ++i) visit(message_param(message, CMSG_CERT_PARAM, i));
}

}  // namespace quillon
