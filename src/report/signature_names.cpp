#include "report/signature_names.h"

#include <cstdio>
#include <string_view>

#include "crypto/digest.h"

namespace quillon {

std::string attribute_type_text(const std::string& oid) {
    static constexpr struct {
        std::string_view oid;
        const char* name;
    } names[] = {
        {"2.5.4.3", "CN"},       {"2.5.4.4", "SN"},     {"2.5.4.5", "serialNumber"},
        {"2.5.4.6", "C"},        {"2.5.4.7", "L"},      {"2.5.4.8", "ST"},
        {"2.5.4.9", "street"},   {"2.5.4.10", "O"},     {"2.5.4.11", "OU"},
        {"2.5.4.12", "title"},   {"2.5.4.42", "GN"},    {"1.2.840.113549.1.9.1", "emailAddress"},
        {"0.9.2342.19200300.100.1.25", "DC"},
    };
    for (const auto& entry : names) {
        if (entry.oid == oid) return entry.name;
    }
    return oid;
}

std::string distinguished_name_text(const DistinguishedName& name) {
    std::string text;
    for (const NameAttribute& attribute : name) {
        if (!text.empty()) text += ", ";
        text += attribute_type_text(attribute.oid);
        text += '=';
        text += attribute.value;
    }
    return text;
}

std::string serial_text(const SerialNumber& serial) {
    std::string text = serial.negative ? "-" : "";
    text += hex_text(serial.magnitude);
    return text;
}

std::string civil_time_text(const CivilTime& time) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d UTC", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return buffer;
}

}  // namespace quillon
