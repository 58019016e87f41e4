/*
 * Turns decoded signature values into the strings that the reports print. distinguished_name_text
 * combines the helpers: it takes each label from attribute_type_text and each value from
 * append_escaped_value, and adds its own separators unescaped, so a comma inside a value differs
 * from one between attributes.
 */
#include "report/signature_names.h"

#include <cstdio>
#include <string_view>

#include "crypto/digest.h"
#include "report/escape.h"

namespace quillon {

std::string attribute_type_text(const std::string& oid) {
    static constexpr struct {
        std::string_view oid;
        const char* name;
    } names[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.4", "SN"},
        {"2.5.4.5", "serialNumber"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.9", "street"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.12", "title"},
        {"2.5.4.42", "GN"},
        {"1.2.840.113549.1.9.1", "emailAddress"},
        {"0.9.2342.19200300.100.1.25", "DC"},
    };
    for (const auto& entry : names) {
        if (entry.oid == oid) return entry.name;
    }
    // An unlisted OID comes back unchanged, so callers still have to print the result in its inert
    // form.
    return oid;
}

void append_escaped_value(std::string& out, std::string_view value) {
    static constexpr std::string_view always = ",+\"\\<>;=";
    std::size_t plain = 0;  // where the bytes not yet written begin
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool escaped = always.find(c) != std::string_view::npos || (i == 0 && (c == '#' || c == ' ')) ||
                             (i + 1 == value.size() && c == ' ');
        if (!escaped) continue;
        // Every escaped character is ASCII, which no UTF-8 sequence holds:
        // the runs between them have the inert form they have in the whole.
        append_inert(out, value.substr(plain, i - plain));
        out += '\\';
        out += c;
        plain = i + 1;
    }
    // If the last character was escaped, plain equals the size and substr gives an empty tail.
    append_inert(out, value.substr(plain));
}

std::string distinguished_name_text(const DistinguishedName& name) {
    if (name.too_large != 0) {
        return "(a name of " + std::to_string(name.too_large) + " bytes, more than the " +
               std::to_string(name_size_bound) + " decoded)";
    }
    std::string text;
    const std::vector<NameAttribute>& attributes = name.attributes;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const NameAttribute& attribute = attributes[i];
        // Only the previous attribute is compared, which relies on the attributes of one RDN
        // standing next to each other.
        if (i > 0) text += attribute.rdn == attributes[i - 1].rdn ? " + " : ", ";
        append_inert(text, attribute_type_text(attribute.oid));
        text += '=';
        append_escaped_value(text, attribute.value);
    }
    return text;
}

std::string serial_text(const SerialNumber& serial) {
    std::string text = serial.negative ? "-" : "";
    text += hex_text(serial.magnitude);
    return text;
}

std::string civil_time_text(const CivilTime& time) {
    // The usual result has 23 characters; for wider field values snprintf cuts the text to fit and
    // still terminates it.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d UTC", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return buffer;
}

std::string rfc3339_civil_time(const CivilTime& time) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return buffer;
}

}  // namespace quillon
