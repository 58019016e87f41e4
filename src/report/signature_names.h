// The text of a signature's values, the same from either crypto backend:
// names as "CN=..., O=...", serials as hex, times as "YYYY-MM-DD HH:MM:SS UTC".
// A name's text is inert already (print it as text); its attributes' bare
// values are certificate strings (print them through the sinks' name()).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/signature.h"

namespace quillon {

// "CN", "O", "OU", "C", "L", "ST" and a few more for their OIDs; the dotted
// OID for any other.
std::string attribute_type_text(const std::string& oid);

// Each attribute as TYPE=value in the certificate's order, the RDNs joined
// by ", " and the attributes of a multi-valued RDN by " + ". Each value is
// escaped as RFC 4514 asks, so that no value can pass for more attributes:
// a backslash before each of , + " \ < > ; = (the last optional in the
// RFC), before a # or a space that begins it and before a space that ends
// it. Between those escapes the value is in the inert form (a control byte
// as \x1b, which the RFC would write \1B): a \ followed by x is the inert
// form's, one followed by anything else the RFC's. The order is the
// certificate's, as stored (RFC 4514 reverses it).
std::string distinguished_name_text(const DistinguishedName& name);

// One value escaped as in distinguished_name_text(), appended to `out`.
void append_escaped_value(std::string& out, std::string_view value);

// Lower-case hex of the magnitude, "-" before a negative one.
std::string serial_text(const SerialNumber& serial);

std::string civil_time_text(const CivilTime& time);
// The same in RFC 3339 UTC, "2023-02-18T22:16:11Z", for JSON.
std::string rfc3339_civil_time(const CivilTime& time);

}  // namespace quillon
