// The text of a signature's values, the same from either crypto backend:
// names as "CN=..., O=...", serials as hex, times as "YYYY-MM-DD HH:MM:SS UTC".
// Names hold certificate strings: print them through the sinks' name().
#pragma once

#include <optional>
#include <string>

#include "crypto/signature.h"

namespace quillon {

// "CN", "O", "OU", "C", "L", "ST" and a few more for their OIDs; the dotted
// OID for any other.
std::string attribute_type_text(const std::string& oid);

// Each attribute as TYPE=value, in the certificate's order, joined by ", ".
std::string distinguished_name_text(const DistinguishedName& name);

// Lower-case hex of the magnitude, "-" before a negative one.
std::string serial_text(const SerialNumber& serial);

std::string civil_time_text(const CivilTime& time);

}  // namespace quillon
