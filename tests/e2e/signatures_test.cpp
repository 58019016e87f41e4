// --signatures on images signed here at test time: a mingw-built executable
// signed by osslsigncode with a throw-away key and self-signed certificate
// from openssl, once and then with a second signature nested in the first,
// and a copy with one byte of code flipped. The expected text is made from
// what openssl says of the certificate and what osslsigncode says of each
// signature (its signing time, the digest it signs and the one it computes),
// never from quillon's own output; the report before the block must be the
// report without the option, unchanged.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <optional>
#include <sstream>

#include "e2e/expect.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    const auto end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// Every value after "label" up to the line's end, in order.
std::vector<std::string> values_after(const std::string& text, const std::string& label) {
    std::vector<std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(label);
        if (at != std::string::npos) values.push_back(trim(line.substr(at + label.size())));
    }
    return values;
}

// "Dec 16 21:00:20 2026 GMT", as OpenSSL prints an ASN1_TIME, as quillon
// prints a time.
std::string utc_text(const std::string& openssl_time) {
    std::tm tm{};
    std::istringstream in(openssl_time);
    in >> std::get_time(&tm, "%b %d %H:%M:%S %Y");
    EXPECT_FALSE(in.fail()) << openssl_time;
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buffer;
}

// The same time as JSON gives it: "2026-12-16T21:00:20Z".
std::string rfc3339(const std::string& utc) {
    if (utc.size() != 23 || utc.substr(19) != " UTC") {
        ADD_FAILURE() << "not a time as the text gives it: " << utc;
        return utc;
    }
    return utc.substr(0, 10) + "T" + utc.substr(11, 8) + "Z";
}

void must_run(const std::string& program, const std::vector<std::string>& args) {
    const RunResult r = run_program(program, RunSpec{args, std::nullopt, {}, std::nullopt});
    ASSERT_EQ(r.status, 0) << program << ": " << r.out << r.err;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// OpenSSL's esc_ctrl form of a control character ("\\1B") in quillon's inert form ("\\x1b").
std::string inert(const std::string& openssl_name) {
    std::string out;
    for (std::size_t i = 0; i < openssl_name.size(); ++i) {
        if (openssl_name[i] == '\\' && i + 2 < openssl_name.size() &&
            std::isxdigit(static_cast<unsigned char>(openssl_name[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(openssl_name[i + 2]))) {
            out += "\\x" + lower(openssl_name.substr(i + 1, 2));
            i += 2;
        } else {
            out += openssl_name[i];
        }
    }
    return out;
}

// What openssl says of the test certificate, in quillon's forms.
struct CertificateFacts {
    std::string subject, issuer, serial, not_before, not_after;
};

// One signature as osslsigncode verify reports it.
struct SignatureFacts {
    std::string algorithm;  // "SHA-256"
    std::string signed_digest, computed_digest, signing_time;
    std::string timestamp_time;  // of an RFC 3161 time stamp, or empty
};

class Signatures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifdef QUILLON_REAL_IMAGES
        dir_ = scratch_directory() + "/signatures";
        std::filesystem::create_directories(dir_);
        key_ = dir_ + "/key.pem";
        cert_ = dir_ + "/cert.pem";
        // A UTF-8 name, and an escape sequence in another, which must come
        // out inert.
        must_run("openssl", {"req", "-utf8", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key_, "-out", cert_,
                             "-days", "30", "-subj",
                             "/CN=Quillon Test Signer/OU=Esc\x1b[31mRed/O=Quillon \xc3\x9c"
                             "ber Tests/C=GB"});
        const std::string image = std::string(QUILLON_REAL_IMAGES) + "/realexe-x64.exe";
        must_run("osslsigncode",
                 {"sign", "-certs", cert_, "-key", key_, "-h", "sha256", "-in", image, "-out", dir_ + "/signed.exe"});
        // An RFC 3161 time stamp from osslsigncode's built-in authority, with
        // a certificate of its own, at a fixed time.
        const std::string tsa_key = dir_ + "/tsa-key.pem";
        tsa_cert_ = dir_ + "/tsa-cert.pem";
        const std::string& tsa_cert = tsa_cert_;
        must_run("openssl",
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tsa_key, "-out", tsa_cert, "-days", "30",
                  "-subj", "/CN=Quillon Test Time Stamps", "-addext", "extendedKeyUsage=critical,timeStamping"});
        must_run("osslsigncode",
                 {"sign", "-certs", cert_, "-key", key_, "-h", "sha256", "-TSA-certs", tsa_cert, "-TSA-key", tsa_key,
                  "-TSA-time", "1700000000", "-in", image, "-out", dir_ + "/timestamped.exe"});
        // An Authenticode counter-signature from a local authority over HTTP,
        // which also adds its certificate to the signature's.
        must_run("bash", {std::string(QUILLON_TEST_SUPPORT) + "/sign_with_time_stamp.sh", cert_, key_, tsa_cert,
                          tsa_key, image, dir_ + "/countersigned.exe"});
        must_run("osslsigncode", {"sign", "-certs", cert_, "-key", key_, "-h", "sha1", "-nest", "-in",
                                  dir_ + "/signed.exe", "-out", dir_ + "/nested.exe"});
        // One byte of .text (raw data at 0x400) flipped.
        std::string bytes = read_file(dir_ + "/signed.exe");
        bytes[0x480] = static_cast<char>(bytes[0x480] ^ 0x01);
        std::ofstream(dir_ + "/tampered.exe", std::ios::binary) << bytes;
#endif
    }

    void SetUp() override {
#ifndef QUILLON_REAL_IMAGES
        GTEST_SKIP() << "the mingw-w64 toolchains build the image that is signed";
#endif
    }

    // `more_options` is added to openssl's -nameopt.
    static CertificateFacts certificate_facts(const std::string& pem, const std::string& more_options = "") {
        const RunResult r = run_program(
            "openssl", RunSpec{{"x509", "-in", pem, "-noout", "-serial", "-subject", "-issuer", "-startdate",
                                "-enddate", "-nameopt", "sep_comma_plus_space,sname,utf8,esc_ctrl" + more_options},
                               std::nullopt,
                               {},
                               std::nullopt});
        EXPECT_EQ(r.status, 0) << r.err;
        CertificateFacts facts;
        facts.serial = lower(values_after(r.out, "serial=").at(0));
        facts.subject = inert(values_after(r.out, "subject=").at(0));
        facts.issuer = inert(values_after(r.out, "issuer=").at(0));
        facts.not_before = utc_text(values_after(r.out, "notBefore=").at(0));
        facts.not_after = utc_text(values_after(r.out, "notAfter=").at(0));
        return facts;
    }

    // osslsigncode stops before the signing time when the digest differs:
    // that comes from `times_from`, which holds the same signature.
    static std::vector<SignatureFacts> signature_facts(const std::string& path, const std::string& times_from) {
        // Exit status 1: a self-signed certificate is not trusted, which is
        // beside the point here.
        const RunResult r = run_program("osslsigncode", RunSpec{{"verify", path}, std::nullopt, {}, std::nullopt});
        const RunResult t =
            run_program("osslsigncode", RunSpec{{"verify", times_from}, std::nullopt, {}, std::nullopt});
        const std::vector<std::string> algorithms = values_after(r.out, "Message digest algorithm  :");
        const std::vector<std::string> signed_digests = values_after(r.out, "Current message digest    :");
        const std::vector<std::string> computed = values_after(r.out, "Calculated message digest :");
        const std::vector<std::string> times = values_after(t.out, "Signing time:");
        const std::vector<std::string> stamps = values_after(t.out, "Timestamp time:");
        EXPECT_FALSE(algorithms.empty()) << r.out << r.err;
        std::vector<SignatureFacts> facts;
        for (std::size_t i = 0; i < algorithms.size(); ++i) {
            const std::string algorithm = algorithms[i] == "SHA256" ? "SHA-256"
                                          : algorithms[i] == "SHA1" ? "SHA-1"
                                                                    : algorithms[i];
            // A digest that differs is followed by "MISMATCH!!!".
            const std::string calculated = computed.at(i).substr(0, computed.at(i).find(' '));
            facts.push_back({algorithm, lower(signed_digests.at(i)), lower(calculated), utc_text(times.at(i)),
                             i < stamps.size() ? utc_text(stamps[i]) : ""});
        }
        return facts;
    }

    // The lines of one signature at `indent`, as quillon prints them: signed
    // by the first certificate, carrying them all. `stamp_label` names the
    // kind of time stamp osslsigncode found, if any.
    static std::string signature_lines(const std::string& indent, const std::string& label, const SignatureFacts& s,
                                       const std::vector<CertificateFacts>& certificates,
                                       const std::string& stamp_label) {
        const CertificateFacts& c = certificates.at(0);
        const std::string in = indent + "  ";
        const std::string verdict = s.signed_digest == s.computed_digest ? "digest matches" : "does not match";
        return indent + label + "\n" + in + "digest algorithm: " + s.algorithm + "\n" + in +
               "signed digest   : " + s.signed_digest + "\n" + in + "computed digest : " + s.computed_digest + " (" +
               verdict + ")\n" + in + "signer issuer   : " + c.issuer + "\n" + in + "  serial        : " + c.serial +
               "\n" + in + "  subject       : " + c.subject + "\n" + in + "  signing time  : " + s.signing_time + "\n" +
               (s.timestamp_time.empty() ? "" : in + "  " + stamp_label + ": " + s.timestamp_time + "\n") +
               certificate_lines(in, certificates);
    }

    static std::string certificate_lines(const std::string& in, const std::vector<CertificateFacts>& certificates) {
        std::string lines;
        for (const CertificateFacts& c : certificates) {
            lines += in + "certificate     : " + c.subject + "\n" + in + "  issuer        : " + c.issuer + "\n" + in +
                     "  serial        : " + c.serial + "\n" + in + "  not before    : " + c.not_before + "\n" + in +
                     "  not after     : " + c.not_after + "\n";
        }
        return lines;
    }

    static std::string signatures_block(const std::string& path, const std::string& times_from,
                                        const std::vector<std::string>& pems, const std::string& stamp_label) {
        std::vector<CertificateFacts> certificates;
        for (const std::string& pem : pems) certificates.push_back(certificate_facts(pem));
        return signatures_block(path, times_from, certificates, stamp_label);
    }

    static std::string signatures_block(const std::string& path, const std::string& times_from,
                                        const std::vector<CertificateFacts>& certificates,
                                        const std::string& stamp_label) {
        const std::vector<SignatureFacts> facts = signature_facts(path, times_from);
        std::string block =
            "Signatures (digest integrity only: no certificate is verified or trusted)\n"
            "  [0] offset 0x" +
            certificate_offset(path) + ", PKCS_SIGNED_DATA\n";
        block += signature_lines("    ", "Signature 0", facts.at(0), certificates, stamp_label);
        for (std::size_t i = 1; i < facts.size(); ++i) {
            block += signature_lines("      ", "Signature 0." + std::to_string(i), facts[i], certificates, stamp_label);
        }
        return block;
    }

    // The certificate table's offset as llvm-readobj gives it.
    static std::string certificate_offset(const std::string& path) {
        const RunResult r =
            run_program("llvm-readobj", RunSpec{{"--file-headers", path}, std::nullopt, {}, std::nullopt});
        const auto at = r.out.find("CertificateTableRVA: 0x");
        EXPECT_NE(at, std::string::npos) << r.out;
        std::string hex = lower(r.out.substr(at + 23, r.out.find('\n', at) - at - 23));
        return std::string(8 - std::min<std::size_t>(8, hex.size()), '0') + hex;
    }

    static std::string dir_, key_, cert_, tsa_cert_;
};

std::string Signatures::dir_, Signatures::key_, Signatures::cert_, Signatures::tsa_cert_;

struct SignedCase {
    const char* file;
    std::size_t signatures;  // what osslsigncode finds, nested included
    bool matches;
    const char* signed_as;  // the file as it was signed
    bool tsa_certificate;   // the signature carries the time-stamp authority's certificate too
    const char* stamp_label;
};

TEST_F(Signatures, EachSignatureAfterTheReportWithoutTheOption) {
    const SignedCase cases[] = {
        {"signed.exe", 1, true, "signed.exe", false, ""},
        {"nested.exe", 2, true, "nested.exe", false, ""},
        {"tampered.exe", 1, false, "signed.exe", false, ""},
        // RFC 3161: the authority's certificate stays inside the token.
        {"timestamped.exe", 1, true, "timestamped.exe", false, "time stamp    "},
        {"countersigned.exe", 1, true, "countersigned.exe", true, "counter-signed"},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir_ + "/" + c.file;
        const std::string signed_as = dir_ + "/" + c.signed_as;
        const std::vector<SignatureFacts> facts = signature_facts(path, signed_as);
        ASSERT_EQ(facts.size(), c.signatures);
        for (const SignatureFacts& s : facts) EXPECT_EQ(s.signed_digest == s.computed_digest, c.matches);
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"--summary"}, std::vector<std::string>{"--all"}}) {
            std::vector<std::string> args = options;
            args.push_back(path);
            const RunResult without = run_quillon(args);
            ASSERT_EQ(without.status, 0) << without.err;
            args.insert(args.begin(), "--signatures");
            const RunResult with = run_quillon(args);
            std::vector<std::string> pems{cert_};
            if (c.tsa_certificate) pems.push_back(tsa_cert_);
            EXPECT_EQ(with.out, without.out + signatures_block(path, signed_as, pems, c.stamp_label));
            EXPECT_EQ(with.err, "");
            EXPECT_EQ(with.status, 0);
        }
    }
}

TEST_F(Signatures, AnImageWithoutACertificateTable) {
#ifdef QUILLON_REAL_IMAGES
    const std::string path = std::string(QUILLON_REAL_IMAGES) + "/realexe-x64.exe";
#else
    const std::string path;
#endif
    const RunResult without = run_quillon({"--summary", path});
    const RunResult with = run_quillon({"--summary", "--signatures", path});
    EXPECT_EQ(with.out, without.out + "Signatures: (none)\n");
    EXPECT_EQ(with.err, "");
    EXPECT_EQ(with.status, 0);
}

TEST_F(Signatures, JsonMemberOnlyWithTheOption) {
    const std::string path = dir_ + "/nested.exe";
    const RunResult plain = run_quillon({"--json", path});
    EXPECT_EQ(plain.out.find("\"signatures\""), std::string::npos);
    const RunResult r = run_quillon({"--json", "--signatures", path});
    ASSERT_EQ(r.status, 0) << r.err;
    rapidjson::Document document;
    document.Parse(r.out.c_str());
    ASSERT_FALSE(document.HasParseError());
    const rapidjson::Value& entries = document["signatures"];
    ASSERT_EQ(entries.Size(), 1u);
    const std::vector<SignatureFacts> facts = signature_facts(path, path);
    const CertificateFacts certificate = certificate_facts(cert_);
    const rapidjson::Value* signature = &entries[0]["signature"];
    for (const SignatureFacts& s : facts) {
        SCOPED_TRACE(s.algorithm);
        const rapidjson::Value& v = *signature;
        EXPECT_TRUE(v["error"].IsNull());
        EXPECT_EQ(std::string(v["digest_algorithm_name"].GetString()), s.algorithm);
        EXPECT_EQ(std::string(v["signed_digest"].GetString()), s.signed_digest);
        EXPECT_EQ(std::string(v["computed_digest"].GetString()), s.computed_digest);
        EXPECT_TRUE(v["digest_matches"].GetBool());
        EXPECT_EQ(std::string(v["signers"][0]["issuer"].GetString()), certificate.issuer);
        EXPECT_EQ(std::string(v["signers"][0]["serial"].GetString()), certificate.serial);
        EXPECT_EQ(std::string(v["signers"][0]["subject"].GetString()), certificate.subject);
        EXPECT_EQ(std::string(v["signers"][0]["signing_time"].GetString()), rfc3339(s.signing_time));
        EXPECT_EQ(std::string(v["certificates"][0]["subject"].GetString()), certificate.subject);
        EXPECT_EQ(std::string(v["certificates"][0]["not_after"].GetString()), rfc3339(certificate.not_after));
        if (v["nested"].Size() == 0) break;
        signature = &v["nested"][0];
    }
}

}  // namespace
}  // namespace testpe

namespace testpe {
namespace {

// An image of one section whose certificate table is `table`, appended after
// it, with `claimed` as the directory's size (the table's own by default).
std::string image_with_table(const std::string& name, const std::vector<std::uint8_t>& table,
                             std::optional<std::uint32_t> claimed = std::nullopt) {
    Image image;
    image.add_section(".d", 0x1000, std::vector<std::uint8_t>(0x200, 0), rdata_characteristics);
    image.overlay = table;
    Bytes file = image.build();
    const std::size_t directories = image.optional_header_offset() + optional_field::DataDirectory64;
    constexpr std::size_t certificate_slot = 4;
    file.put_u32(directories + 8 * certificate_slot, static_cast<std::uint32_t>(file.size() - table.size()));
    file.put_u32(directories + 8 * certificate_slot + 4, claimed.value_or(static_cast<std::uint32_t>(table.size())));
    return write_temp_file(name, file.data());
}

// A WIN_CERTIFICATE entry: its header, `content`, and zeros to a multiple of 8.
std::vector<std::uint8_t> entry(std::uint16_t type, const std::vector<std::uint8_t>& content,
                                std::optional<std::uint32_t> length = std::nullopt) {
    Bytes bytes;
    bytes.resize((8 + content.size() + 7) / 8 * 8);
    bytes.put_u32(0, length.value_or(static_cast<std::uint32_t>(8 + content.size())));
    bytes.put_u16(4, 0x0200);
    bytes.put_u16(6, type);
    bytes.put_bytes(8, content);
    return bytes.data();
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr std::uint16_t pkcs_signed_data = 2;
constexpr std::uint16_t x509 = 1;
// After the headers (0x400) and the section's raw data (0x200).
constexpr const char* table_offset = "0x00000600";

TEST(SignatureTables, EntriesThatAreNoSignature) {
    const std::string heading = "Signatures (digest integrity only: no certificate is verified or trusted)\n";
    const std::vector<std::uint8_t> garbage(40, 0x41);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> table;
        std::string block;
    } cases[] = {
        {"bytes that are no DER", entry(pkcs_signed_data, garbage),
         "  [0] offset " + std::string(table_offset) +
             ", PKCS_SIGNED_DATA\n"
             "    Signature 0\n"
             "      error           : not a PKCS#7 SignedData\n"},
        {"an X.509 entry, then a signature too short to hold its header",
         entry(x509, garbage) + entry(pkcs_signed_data, {}, 4),
         "  [0] offset " + std::string(table_offset) +
             ", X509: not a signature\n"
             "  [1] offset 0x00000630, PKCS_SIGNED_DATA: dwLength 0x00000004 is not a whole entry in the table\n"},
        {"an entry longer than the table", entry(pkcs_signed_data, garbage, 0x1000),
         "  [0] offset " + std::string(table_offset) +
             ", PKCS_SIGNED_DATA: dwLength 0x00001000 is not a whole entry in the table\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = image_with_table("table.dll", c.table);
        const RunResult without = run_quillon({"--summary", path});
        const RunResult with = run_quillon({"--summary", "--signatures", path});
        EXPECT_EQ(with.out, without.out + heading + c.block);
        EXPECT_EQ(with.err, "");
        EXPECT_EQ(with.status, 0);
    }
}

TEST(SignatureTables, ATableThatClaimsMoreThanTheFileHolds) {
    // The second entry's header lies past the end of the file.
    const std::string path = image_with_table("lying.dll", entry(x509, std::vector<std::uint8_t>(8, 0)), 0xfffffff0);
    const RunResult without = run_quillon({"--summary", path});
    const RunResult with = run_quillon({"--summary", "--signatures", path});
    EXPECT_EQ(with.out, without.out +
                            "Signatures (digest integrity only: no certificate is verified or trusted)\n"
                            "  [0] offset " +
                            table_offset + ", X509: not a signature\n");
    EXPECT_EQ(with.err, offset_error(0x610));
    EXPECT_EQ(with.status, 1);
}

// Names whose values hold what separates attributes: each value escaped as
// RFC 4514 asks, so that a common name made to read as three attributes
// never prints like the three. Each certificate is made here by openssl req
// with the subject given, signs the test executable, and the expected name
// is the one openssl prints with RFC 2253's escapes (which leave "=" alone;
// quillon escapes it too). The JSON gives each attribute on its own.
struct NamedCase {
    const char* what;
    const char* subject;                               // openssl req -subj
    const char* printed;                               // as quillon prints it
    std::vector<std::vector<std::string>> attributes;  // type, value and RDN of each
};

TEST_F(Signatures, ValuesThatHoldSeparatorsAreEscaped) {
    const NamedCase cases[] = {
        {"one attribute made to read as three",
         "/CN=X, O=Microsoft Corporation, C=US",
         "CN=X\\, O\\=Microsoft Corporation\\, C\\=US",
         {{"CN", "X, O=Microsoft Corporation, C=US", "0"}}},
        {"the three attributes",
         "/CN=X/O=Microsoft Corporation/C=US",
         "CN=X, O=Microsoft Corporation, C=US",
         {{"CN", "X", "0"}, {"O", "Microsoft Corporation", "1"}, {"C", "US", "2"}}},
        {"a multi-valued RDN",
         "/CN=a+O=b/C=US",
         "CN=a + O=b, C=US",
         {{"CN", "a", "0"}, {"O", "b", "0"}, {"C", "US", "1"}}},
        {"one attribute made to read as a multi-valued RDN",
         "/CN=a \\+ O=b/C=US",
         "CN=a \\+ O\\=b, C=US",
         {{"CN", "a + O=b", "0"}, {"C", "US", "1"}}},
        {"every other special, a number sign first and spaces at the ends",
         "/CN=#1 \"quoted\" <a>;b\\\\c /O= x",
         "CN=\\#1 \\\"quoted\\\" \\<a\\>\\;b\\\\c\\ , O=\\ x",
         // A bare value's backslash, kept in the inert form.
         {{"CN", "#1 \"quoted\" <a>;b\\c ", "0"}, {"O", " x", "1"}}},
    };
    std::vector<std::string> printed;
    int index = 0;
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stem = dir_ + "/named-" + std::to_string(index++);
        must_run("openssl", {"req", "-utf8", "-x509", "-multivalue-rdn", "-key", key_, "-out", stem + ".pem", "-days",
                             "30", "-subj", c.subject});
        must_run("osslsigncode", {"sign", "-certs", stem + ".pem", "-key", key_, "-h", "sha256", "-in",
                                  std::string(QUILLON_REAL_IMAGES) + "/realexe-x64.exe", "-out", stem + ".exe"});
        // openssl's escapes are RFC 4514's but for "=".
        CertificateFacts facts = certificate_facts(stem + ".pem", ",esc_2253");
        std::string unescaped_equals = c.printed;
        for (std::size_t at; (at = unescaped_equals.find("\\=")) != std::string::npos;) unescaped_equals.erase(at, 1);
        EXPECT_EQ(facts.subject, unescaped_equals);
        facts.subject = facts.issuer = c.printed;  // self-signed
        const RunResult without = run_quillon({"--summary", stem + ".exe"});
        const RunResult with = run_quillon({"--summary", "--signatures", stem + ".exe"});
        EXPECT_EQ(with.out, without.out + signatures_block(stem + ".exe", stem + ".exe", {facts}, ""));
        EXPECT_EQ(with.err, "");
        EXPECT_EQ(with.status, 0);
        printed.push_back(values_after(with.out, "certificate     : ").at(0));

        const RunResult json = run_quillon({"--json", "--summary", "--signatures", stem + ".exe"});
        ASSERT_EQ(json.status, 0) << json.err;
        rapidjson::Document document;
        document.Parse(json.out.c_str());
        ASSERT_FALSE(document.HasParseError());
        const rapidjson::Value& signature = document["signatures"][0]["signature"];
        const rapidjson::Value& certificate = signature["certificates"][0];
        EXPECT_EQ(std::string(certificate["subject"].GetString()), c.printed);
        for (const char* key : {"subject_attributes", "issuer_attributes"}) {
            SCOPED_TRACE(key);
            const rapidjson::Value& attributes = certificate[key];
            ASSERT_EQ(attributes.Size(), c.attributes.size());
            for (rapidjson::SizeType i = 0; i < attributes.Size(); ++i) {
                EXPECT_EQ(std::string(attributes[i]["type"].GetString()), c.attributes[i][0]);
                EXPECT_EQ(std::string(attributes[i]["value"].GetString()), c.attributes[i][1]);
                EXPECT_EQ(std::to_string(attributes[i]["rdn"].GetUint()), c.attributes[i][2]);
            }
        }
        EXPECT_EQ(signature["signers"][0]["issuer_attributes"].Size(), c.attributes.size());
    }
    // The forged names and the real ones print apart.
    EXPECT_NE(printed.at(0), printed.at(1));
    EXPECT_NE(printed.at(2), printed.at(3));
}

// Attributes whose types are long OIDs, each in a certificate made by
// openssl req with the OID named in its configuration: one of 217
// characters (88 bytes of DER) and one of 1,024 characters printed whole, in
// text and in JSON; one of 1,025 characters, and one of 587 bytes of DER
// (more than libcrypto writes out), shown as too long, by both builds.
// openssl's asn1parse gives each OID's length, and its text where it writes
// one.
TEST_F(Signatures, LongOidsArePrintedWholeUpToTheBound) {
    // "1.3" takes one byte; every arc from 1000 to 16383 two, one under 128 one.
    const auto oid_of = [](std::string oid, int two_byte_arcs, const std::string& last) {
        for (int arc = 1000; arc < 1000 + two_byte_arcs; ++arc) {
            oid += '.';
            oid += std::to_string(arc);
        }
        return oid + last;
    };
    const struct {
        std::string oid;
        int der_length;
        bool written;
    } cases[] = {
        {oid_of("1.3.6.1.4.1.99999", 40, ""), 88, true},
        {oid_of("1.3", 203, ".10000"), 1 + 203 * 2 + 2, true},
        {oid_of("1.3", 204, ".5"), 1 + 204 * 2 + 1, false},
        {oid_of("1.3", 293, ""), 587, false},
    };
    ASSERT_EQ(cases[0].oid.size(), 217u);
    ASSERT_EQ(cases[1].oid.size(), 1024u);
    ASSERT_EQ(cases[2].oid.size(), 1025u);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.der_length);
        const std::string stem = dir_ + "/long-oid-" + std::to_string(index++);
        std::ofstream(stem + ".cnf") << "oid_section = new_oids\n[ new_oids ]\nlongOid = " << c.oid
                                     << "\n[ req ]\ndistinguished_name = dn\n[ dn ]\n";
        must_run("openssl", {"req", "-config", stem + ".cnf", "-x509", "-key", key_, "-out", stem + ".pem", "-days",
                             "30", "-subj", "/CN=long/longOid=value"});
        const RunResult parsed =
            run_program("openssl", RunSpec{{"asn1parse", "-in", stem + ".pem"}, std::nullopt, {}, std::nullopt});
        const std::string length_field =
            "l=" + std::string(c.der_length < 100 ? "  " : " ") + std::to_string(c.der_length) + " prim: OBJECT";
        EXPECT_NE(parsed.out.find(length_field), std::string::npos) << parsed.out;
        if (c.der_length <= 586) {
            EXPECT_NE(parsed.out.find(":" + c.oid + "\n"), std::string::npos) << parsed.out;
        }
        must_run("osslsigncode", {"sign", "-certs", stem + ".pem", "-key", key_, "-h", "sha256", "-in",
                                  std::string(QUILLON_REAL_IMAGES) + "/realexe-x64.exe", "-out", stem + ".exe"});
        const std::string type = c.written ? c.oid : "(OID of more than 1024 characters)";
        CertificateFacts facts = certificate_facts(stem + ".pem");
        facts.subject = facts.issuer = "CN=long, " + type + "=value";
        const RunResult without = run_quillon({"--summary", stem + ".exe"});
        const RunResult with = run_quillon({"--summary", "--signatures", stem + ".exe"});
        EXPECT_EQ(with.out, without.out + signatures_block(stem + ".exe", stem + ".exe", {facts}, ""));
        EXPECT_EQ(with.err, "");
        EXPECT_EQ(with.status, 0);

        const RunResult json = run_quillon({"--json", "--summary", "--signatures", stem + ".exe"});
        ASSERT_EQ(json.status, 0) << json.err;
        rapidjson::Document document;
        document.Parse(json.out.c_str());
        ASSERT_FALSE(document.HasParseError());
        const rapidjson::Value& attribute =
            document["signatures"][0]["signature"]["certificates"][0]["subject_attributes"][1];
        EXPECT_EQ(std::string(attribute["type"].GetString()), type);
        EXPECT_EQ(std::string(attribute["oid"].GetString()), type);
        EXPECT_EQ(std::string(attribute["value"].GetString()), "value");
    }
}

// A certificate whose name takes more than the 64 KiB of DER a name may
// take to be decoded (6,000 common names): its text says so, with the size
// openssl's asn1parse gives, and the JSON has no attributes for it.
TEST_F(Signatures, ANameTooLargeToDecode) {
    std::string subject;
    for (int i = 0; i < 6000; ++i) subject += "/CN=name";
    const std::string stem = dir_ + "/large-name";
    must_run("openssl", {"req", "-x509", "-key", key_, "-out", stem + ".pem", "-days", "30", "-subj", subject});
    // The subject is the sixth element of the TBSCertificate (depth 2).
    const RunResult parsed =
        run_program("openssl", RunSpec{{"asn1parse", "-in", stem + ".pem"}, std::nullopt, {}, std::nullopt});
    std::vector<std::string> depth_two;
    std::istringstream lines(parsed.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(":d=2 ") != std::string::npos) depth_two.push_back(line);
    }
    ASSERT_GE(depth_two.size(), 6u) << parsed.out;
    const std::string& line = depth_two[5];
    const auto number_after = [&](const std::string& label) {
        return std::stoul(line.substr(line.find(label) + label.size()));
    };
    const unsigned long name_size = number_after("hl=") + number_after(" l=");
    ASSERT_GT(name_size, 65536u);
    must_run("osslsigncode", {"sign", "-certs", stem + ".pem", "-key", key_, "-h", "sha256", "-in",
                              std::string(QUILLON_REAL_IMAGES) + "/realexe-x64.exe", "-out", stem + ".exe"});
    CertificateFacts facts = certificate_facts(stem + ".pem");
    facts.subject = facts.issuer = "(a name of " + std::to_string(name_size) + " bytes, more than the 65536 decoded)";
    const RunResult without = run_quillon({"--summary", stem + ".exe"});
    const RunResult with = run_quillon({"--summary", "--signatures", stem + ".exe"});
    EXPECT_EQ(with.out, without.out + signatures_block(stem + ".exe", stem + ".exe", {facts}, ""));
    EXPECT_EQ(with.err, "");
    EXPECT_EQ(with.status, 0);

    const RunResult json = run_quillon({"--json", "--summary", "--signatures", stem + ".exe"});
    ASSERT_EQ(json.status, 0) << json.err;
    rapidjson::Document document;
    document.Parse(json.out.c_str());
    ASSERT_FALSE(document.HasParseError());
    const rapidjson::Value& signature = document["signatures"][0]["signature"];
    EXPECT_EQ(std::string(signature["certificates"][0]["subject"].GetString()), facts.subject);
    EXPECT_TRUE(signature["certificates"][0]["subject_attributes"].IsNull());
    EXPECT_TRUE(signature["signers"][0]["issuer_attributes"].IsNull());
}

// A SignedData of plain data (openssl smime, without authenticated
// attributes): not Authenticode, so no digest, but its signer and
// certificate are still shown.
TEST_F(Signatures, ASignedDataThatIsNotAuthenticode) {
    const std::string data = dir_ + "/data.txt";
    std::ofstream(data) << "not an image\n";
    const std::string der = dir_ + "/data.p7";
    must_run("openssl", {"smime", "-sign", "-binary", "-nodetach", "-noattr", "-outform", "DER", "-signer", cert_,
                         "-inkey", key_, "-in", data, "-out", der});
    const std::string content = read_file(der);
    const std::string path = image_with_table(
        "smime.dll", entry(pkcs_signed_data, std::vector<std::uint8_t>(content.begin(), content.end())));
    const CertificateFacts c = certificate_facts(cert_);
    const RunResult without = run_quillon({"--summary", path});
    const RunResult with = run_quillon({"--summary", "--signatures", path});
    EXPECT_EQ(with.out, without.out +
                            "Signatures (digest integrity only: no certificate is verified or trusted)\n"
                            "  [0] offset " +
                            table_offset +
                            ", PKCS_SIGNED_DATA\n"
                            "    Signature 0\n"
                            "      error           : no Authenticode content (SpcIndirectDataContent with a "
                            "DigestInfo)\n"
                            "      signer issuer   : " +
                            c.issuer +
                            "\n"
                            "        serial        : " +
                            c.serial + "\n        subject       : " + c.subject + "\n" +
                            certificate_lines("      ", {c}));
    EXPECT_EQ(with.err, "");
    EXPECT_EQ(with.status, 0);
}

using Der = std::vector<unsigned char>;

// The elements of a constructed DER value, each whole (header included).
std::vector<Der> elements_of(const Der& der) {
    const unsigned char* p = der.data();
    long length = 0;
    int tag = 0;
    int tag_class = 0;
    EXPECT_EQ(ASN1_get_object(&p, &length, &tag, &tag_class, static_cast<long>(der.size())) & 0x80, 0);
    const unsigned char* end = p + length;
    std::vector<Der> elements;
    while (p < end) {
        const unsigned char* start = p;
        EXPECT_EQ(ASN1_get_object(&p, &length, &tag, &tag_class, end - p) & 0x80, 0);
        p += length;
        elements.emplace_back(start, p);
    }
    return elements;
}

// `elements` in a constructed value of the tag and class given.
Der constructed(int tag, int tag_class, const std::vector<Der>& elements) {
    Der content;
    for (const Der& element : elements) content.insert(content.end(), element.begin(), element.end());
    Der der(static_cast<std::size_t>(ASN1_object_size(1, static_cast<int>(content.size()), tag)));
    unsigned char* p = der.data();
    ASN1_put_object(&p, 1, static_cast<int>(content.size()), tag, tag_class);
    std::copy(content.begin(), content.end(), p);
    return der;
}

// The certificates of a SignedData rebuilt with its own certificate twice,
// and then with a SEQUENCE that is no certificate between the two: the
// second message is no SignedData, as libcrypto's PKCS7 and CryptoAPI both
// hold (the signature would not stand on Windows), rather than a signature
// shown with a hole in it.
TEST_F(Signatures, AnElementOfTheCertificatesThatIsNoCertificate) {
    const std::string data = dir_ + "/junk-data.txt";
    std::ofstream(data) << "not an image\n";
    const std::string der_path = dir_ + "/junk-data.p7";
    must_run("openssl", {"smime", "-sign", "-binary", "-nodetach", "-noattr", "-outform", "DER", "-signer", cert_,
                         "-inkey", key_, "-in", data, "-out", der_path});
    const std::string original = read_file(der_path);
    // ContentInfo { contentType, [0] { SignedData { version, digestAlgorithms,
    // contentInfo, [0] certificates, signerInfos } } }
    const std::vector<Der> content_info = elements_of(Der(original.begin(), original.end()));
    ASSERT_EQ(content_info.size(), 2u);
    const std::vector<Der> explicit_content = elements_of(content_info[1]);
    ASSERT_EQ(explicit_content.size(), 1u);
    const std::vector<Der> signed_data = elements_of(explicit_content[0]);
    ASSERT_EQ(signed_data.size(), 5u);
    const std::vector<Der> own = elements_of(signed_data[3]);
    ASSERT_EQ(own.size(), 1u);
    const auto with_certificates = [&](const std::vector<Der>& certificates) {
        std::vector<Der> elements = signed_data;
        elements[3] = constructed(0, V_ASN1_CONTEXT_SPECIFIC, certificates);
        return constructed(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL,
                           {content_info[0], constructed(0, V_ASN1_CONTEXT_SPECIFIC,
                                                         {constructed(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, elements)})});
    };
    const CertificateFacts c = certificate_facts(cert_);
    const Der no_certificate{0x30, 0x03, 0x02, 0x01, 0x05};
    const struct {
        const char* what;
        Der message;
        std::string lines;
        std::size_t certificates;
    } cases[] = {
        {"the certificate twice", with_certificates({own[0], own[0]}),
         "      error           : no Authenticode content (SpcIndirectDataContent with a DigestInfo)\n"
         "      signer issuer   : " +
             c.issuer +
             "\n"
             "        serial        : " +
             c.serial + "\n        subject       : " + c.subject + "\n" + certificate_lines("      ", {c, c}),
         2},
        {"no certificate between", with_certificates({own[0], no_certificate, own[0]}),
         "      error           : not a PKCS#7 SignedData\n", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const std::string path = image_with_table("certificates.dll", entry(pkcs_signed_data, row.message));
        const RunResult without = run_quillon({"--summary", path});
        const RunResult with = run_quillon({"--summary", "--signatures", path});
        EXPECT_EQ(with.out, without.out +
                                "Signatures (digest integrity only: no certificate is verified or trusted)\n"
                                "  [0] offset " +
                                table_offset +
                                ", PKCS_SIGNED_DATA\n"
                                "    Signature 0\n" +
                                row.lines);
        EXPECT_EQ(with.err, "");
        EXPECT_EQ(with.status, 0);

        const RunResult json = run_quillon({"--json", "--summary", "--signatures", path});
        ASSERT_EQ(json.status, 0) << json.err;
        rapidjson::Document document;
        document.Parse(json.out.c_str());
        ASSERT_FALSE(document.HasParseError());
        const rapidjson::Value& certificates = document["signatures"][0]["signature"]["certificates"];
        ASSERT_EQ(certificates.Size(), row.certificates);
        for (const rapidjson::Value& certificate : certificates.GetArray()) {
            EXPECT_TRUE(certificate["error"].IsNull());
            EXPECT_EQ(std::string(certificate["subject"].GetString()), c.subject);
        }
    }
}

// The signer's subject comes from the certificate whose issuer and serial
// are the signer's, wherever it lies among the certificates, and a signature
// that does not carry it says so: the SignedData's certificates rebuilt
// around the signer's own and another's (the time-stamp authority's).
TEST_F(Signatures, TheSignerSubjectFromTheCertificateItNames) {
    const std::string data = dir_ + "/subject-data.txt";
    std::ofstream(data) << "not an image\n";
    const std::string der_path = dir_ + "/subject-data.p7";
    must_run("openssl", {"smime", "-sign", "-binary", "-nodetach", "-noattr", "-outform", "DER", "-signer", cert_,
                         "-inkey", key_, "-in", data, "-out", der_path});
    const std::string other_path = dir_ + "/subject-other.der";
    must_run("openssl", {"x509", "-in", tsa_cert_, "-outform", "DER", "-out", other_path});
    const std::string original = read_file(der_path);
    const std::string other_bytes = read_file(other_path);
    const Der other(other_bytes.begin(), other_bytes.end());
    const std::vector<Der> content_info = elements_of(Der(original.begin(), original.end()));
    ASSERT_EQ(content_info.size(), 2u);
    const std::vector<Der> signed_data = elements_of(elements_of(content_info[1]).at(0));
    ASSERT_EQ(signed_data.size(), 5u);
    const Der own = elements_of(signed_data[3]).at(0);
    const auto with_certificates = [&](const std::vector<Der>& certificates) {
        std::vector<Der> elements = signed_data;
        elements[3] = constructed(0, V_ASN1_CONTEXT_SPECIFIC, certificates);
        return constructed(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL,
                           {content_info[0], constructed(0, V_ASN1_CONTEXT_SPECIFIC,
                                                         {constructed(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, elements)})});
    };
    const CertificateFacts c = certificate_facts(cert_);
    const CertificateFacts o = certificate_facts(tsa_cert_);
    const std::string absent = "(its certificate is not in the signature)";
    const struct {
        const char* what;
        std::vector<Der> certificates;
        std::vector<CertificateFacts> listed;
        std::string subject;  // the text report's; the JSON's is null for `absent`
    } cases[] = {
        {"its own alone", {own}, {c}, c.subject},
        {"after another", {other, own}, {o, c}, c.subject},
        {"another alone", {other}, {o}, absent},
        {"none", {}, {}, absent},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const std::string path =
            image_with_table("subject.dll", entry(pkcs_signed_data, with_certificates(row.certificates)));
        const RunResult without = run_quillon({"--summary", path});
        const RunResult with = run_quillon({"--summary", "--signatures", path});
        EXPECT_EQ(with.out, without.out +
                                "Signatures (digest integrity only: no certificate is verified or trusted)\n"
                                "  [0] offset " +
                                table_offset +
                                ", PKCS_SIGNED_DATA\n"
                                "    Signature 0\n"
                                "      error           : no Authenticode content (SpcIndirectDataContent with a "
                                "DigestInfo)\n"
                                "      signer issuer   : " +
                                c.issuer + "\n        serial        : " + c.serial + "\n        subject       : " +
                                row.subject + "\n" + certificate_lines("      ", row.listed));
        EXPECT_EQ(with.err, "");
        EXPECT_EQ(with.status, 0);

        const RunResult json = run_quillon({"--json", "--summary", "--signatures", path});
        ASSERT_EQ(json.status, 0) << json.err;
        rapidjson::Document document;
        document.Parse(json.out.c_str());
        ASSERT_FALSE(document.HasParseError());
        const rapidjson::Value& signer = document["signatures"][0]["signature"]["signers"][0];
        if (row.subject == absent) {
            EXPECT_TRUE(signer["subject"].IsNull());
            EXPECT_TRUE(signer["subject_attributes"].IsNull());
        } else {
            EXPECT_EQ(std::string(signer["subject"].GetString()), row.subject);
            EXPECT_TRUE(signer["subject_attributes"].IsArray());
        }

        // Under its own (self-signed) certificate as the root: a signature
        // without authenticated attributes, over the data itself, that
        // verifies where the certificate is there.
        const RunResult trusted = run_quillon({"--json", "--summary", "--signatures", "--trust", cert_, path});
        ASSERT_EQ(trusted.status, 0) << trusted.err;
        document.Parse(trusted.out.c_str());
        ASSERT_FALSE(document.HasParseError());
        const rapidjson::Value& chain = document["signatures"][0]["signature"]["signers"][0]["chain"];
        EXPECT_EQ(std::string(chain["verdict"].GetString()), row.subject == absent ? "no_certificate" : "trusted");
    }
}

// --trust checks the chains of the first signers of a signature up to a
// bound, and says of the others that they are not checked: a signature of
// many signers and many certificates would otherwise cost their product.
// The signer's SignerInfo repeated, 65 times, under its own certificate.
TEST_F(Signatures, ChainsOfASignatureAreCheckedUpToTheBound) {
    const std::string data = dir_ + "/signers-data.txt";
    std::ofstream(data) << "not an image\n";
    const std::string der_path = dir_ + "/signers-data.p7";
    must_run("openssl", {"smime", "-sign", "-binary", "-nodetach", "-noattr", "-outform", "DER", "-signer", cert_,
                         "-inkey", key_, "-in", data, "-out", der_path});
    const std::string original = read_file(der_path);
    const std::vector<Der> content_info = elements_of(Der(original.begin(), original.end()));
    ASSERT_EQ(content_info.size(), 2u);
    std::vector<Der> signed_data = elements_of(elements_of(content_info[1]).at(0));
    ASSERT_EQ(signed_data.size(), 5u);
    const std::vector<Der> signer = elements_of(signed_data[4]);
    ASSERT_EQ(signer.size(), 1u);
    constexpr std::size_t signers = 65;  // one past the bound
    signed_data[4] = constructed(V_ASN1_SET, V_ASN1_UNIVERSAL, std::vector<Der>(signers, signer[0]));
    const Der message = constructed(
        V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL,
        {content_info[0],
         constructed(0, V_ASN1_CONTEXT_SPECIFIC, {constructed(V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, signed_data)})});
    const std::string path = image_with_table("signers.dll", entry(pkcs_signed_data, message));

    const RunResult json = run_quillon({"--json", "--summary", "--signatures", "--trust", cert_, path});
    ASSERT_EQ(json.status, 0) << json.err;
    rapidjson::Document document;
    document.Parse(json.out.c_str());
    ASSERT_FALSE(document.HasParseError());
    const rapidjson::Value& signature = document["signatures"][0]["signature"];
    // Wine's crypt32 reads no SignedData of more than one signer (this one
    // or one of distinct signers made by openssl cms alike); the bound is
    // the same code in both builds.
    if (signature["error"].IsString() && std::string(signature["error"].GetString()) == "not a PKCS#7 SignedData") {
        GTEST_SKIP() << "this build's CryptoAPI reads no SignedData of several signers";
    }
    const rapidjson::Value& shown = signature["signers"];
    ASSERT_EQ(shown.Size(), signers);
    for (rapidjson::SizeType i = 0; i < shown.Size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(shown[i]["chain"]["verdict"].GetString()), i + 1 < signers ? "trusted" : "not_checked");
    }
    const RunResult text = run_quillon({"--summary", "--signatures", "--trust", cert_, path});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("        chain         : not checked: past the first 64 signers of this signature\n"),
              std::string::npos);
}

}  // namespace
}  // namespace testpe
