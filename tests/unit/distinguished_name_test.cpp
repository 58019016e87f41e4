// The text of a distinguished name: RFC 4514's escapes inside each value, so
// that no value reads as more attributes, the inert form between them, and
// the certificate's own order with multi-valued RDNs joined by " + ".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/signature_names.h"

namespace quillon {
namespace {

constexpr const char* cn = "2.5.4.3";
constexpr const char* o = "2.5.4.10";
constexpr const char* c = "2.5.4.6";

// One value as the common name of a name of one RDN.
std::string common_name(const std::string& value) { return distinguished_name_text({{{cn, value, 0}}}); }

TEST(DistinguishedNameText, EachValueEscapedAsRfc4514Asks) {
    const struct {
        const char* what;
        std::string value;
        std::string text;
    } cases[] = {
        {"nothing to escape", "Quillon Test Signer", "CN=Quillon Test Signer"},
        {"the empty value", "", "CN="},
        {"a value that reads as three attributes", "X, O=Microsoft Corporation, C=US",
         "CN=X\\, O\\=Microsoft Corporation\\, C\\=US"},
        {"comma", "a,b", "CN=a\\,b"},
        {"plus", "a+b", "CN=a\\+b"},
        {"quotes", "\"q\"", "CN=\\\"q\\\""},
        {"backslash", "a\\b", "CN=a\\\\b"},
        {"angle brackets", "<tag>", "CN=\\<tag\\>"},
        {"semicolon", "a;b", "CN=a\\;b"},
        {"equals", "a=b", "CN=a\\=b"},
        {"every special in a row", ",+\"\\<>;=", "CN=\\,\\+\\\"\\\\\\<\\>\\;\\="},
        {"a number sign first", "#3003", "CN=\\#3003"},
        {"a number sign elsewhere", "a#b#", "CN=a#b#"},
        {"a space first", " a", "CN=\\ a"},
        {"a space last", "a ", "CN=a\\ "},
        {"spaces inside", "a  b", "CN=a  b"},
        {"one space, first and last", " ", "CN=\\ "},
        {"two spaces", "  ", "CN=\\ \\ "},
        {"spaces around the text", "  a  ", "CN=\\  a \\ "},
        // The inert form between the escapes.
        {"an escape sequence", "Esc\x1b[31mRed", "CN=Esc\\x1b[31mRed"},
        {"a NUL byte", std::string("a\0b", 3), "CN=a\\x00b"},
        {"a line feed", "a\nCN=b", "CN=a\\x0aCN\\=b"},
        {"UTF-8 stays",
         "Quillon \xc3\x9c"
         "ber Tests",
         "CN=Quillon \xc3\x9c"
         "ber Tests"},
        {"a right-to-left override",
         "a\xe2\x80\xae"
         "b",
         "CN=a\\xe2\\x80\\xaeb"},
        {"a byte that is no UTF-8 beside a comma", "\xff,\xe2\x80,", "CN=\\xff\\,\\xe2\\x80\\,"},
        // A literal backslash and x is the RFC's escape, never the inert form's.
        {"a backslash and x", "\\x41", "CN=\\\\x41"},
        {"a control byte first", "\x01#", "CN=\\x01#"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(common_name(row.value), row.text);
    }
}

TEST(DistinguishedNameText, AttributesInTheCertificatesOrderAndMultiValuedRdns) {
    const struct {
        const char* what;
        DistinguishedName name;
        std::string text;
    } cases[] = {
        {"no attribute", {}, ""},
        {"three RDNs, in the order given",
         {{{cn, "X", 0}, {o, "Microsoft Corporation", 1}, {c, "US", 2}}},
         "CN=X, O=Microsoft Corporation, C=US"},
        {"one multi-valued RDN, then another RDN", {{{cn, "a", 0}, {o, "b", 0}, {c, "US", 1}}}, "CN=a + O=b, C=US"},
        {"a plus inside a value of a multi-valued RDN", {{{cn, "a+b", 0}, {o, "c", 0}}}, "CN=a\\+b + O=c"},
        {"types by short name, or by dotted OID",
         {{{"0.9.2342.19200300.100.1.25", "example", 0},
           {"1.2.840.113549.1.9.1", "a@example.org", 1},
           {"1.3.6.1.4.1.311.60.2.1.3", "US", 2}}},
         "DC=example, emailAddress=a@example.org, 1.3.6.1.4.1.311.60.2.1.3=US"},
        {"a name too large to decode", {{}, 70000}, "(a name of 70000 bytes, more than the 65536 decoded)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(distinguished_name_text(row.name), row.text);
    }
}

// The one-attribute value that looks like three attributes and the three
// attributes themselves never print alike.
TEST(DistinguishedNameText, AForgedNameAndTheRealOneDiffer) {
    const DistinguishedName forged{{{cn, "X, O=Microsoft Corporation, C=US", 0}}};
    const DistinguishedName real{{{cn, "X", 0}, {o, "Microsoft Corporation", 1}, {c, "US", 2}}};
    EXPECT_NE(distinguished_name_text(forged), distinguished_name_text(real));
    const DistinguishedName forged_multi{{{cn, "a + O=b", 0}}};
    const DistinguishedName real_multi{{{cn, "a", 0}, {o, "b", 0}}};
    EXPECT_NE(distinguished_name_text(forged_multi), distinguished_name_text(real_multi));
}

}  // namespace
}  // namespace quillon
