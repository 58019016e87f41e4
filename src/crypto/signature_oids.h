// The object identifiers and error texts both signature backends share, so
// that the two builds say the same thing.
#pragma once

#include <cstddef>

namespace quillon {

inline constexpr const char* oid_spc_indirect_data = "1.3.6.1.4.1.311.2.1.4";
inline constexpr const char* oid_nested_signature = "1.3.6.1.4.1.311.2.4.1";
inline constexpr const char* oid_countersignature = "1.2.840.113549.1.9.6";
inline constexpr const char* oid_signing_time = "1.2.840.113549.1.9.5";
inline constexpr const char* oid_rfc3161_timestamp = "1.3.6.1.4.1.311.3.3.1";

// An OID is shown dotted up to this many characters, and as the text after
// it beyond: no OID in use comes near, and both builds can say the same
// (libcrypto writes out no OID of more than 586 bytes of DER, a bound on the
// work of writing huge numbers in decimal; every OID of 586 bytes or fewer
// whose text passes 1,024 characters, and every longer one, takes this text).
inline constexpr std::size_t oid_text_bound = 1024;
inline constexpr const char* oid_past_bound = "(OID of more than 1024 characters)";

inline constexpr const char* signature_error_not_signed_data = "not a PKCS#7 SignedData";
inline constexpr const char* signature_error_no_indirect_data =
    "no Authenticode content (SpcIndirectDataContent with a DigestInfo)";

}  // namespace quillon
