// The version resource (VS_VERSIONINFO): a tree of nodes, each a length, a
// value length, a type, a UTF-16 key and a value, 32-bit aligned. It holds
// the fixed file info, StringFileInfo tables of key/value strings, and
// VarFileInfo translations. Every length is checked against the node that
// holds it: a node that claims more than its parent has ends that parent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

struct FixedFileInfo {
    std::uint32_t dwSignature = 0;  // 0xfeef04bd
    std::uint32_t dwStrucVersion = 0;
    std::uint32_t dwFileVersionMS = 0;
    std::uint32_t dwFileVersionLS = 0;
    std::uint32_t dwProductVersionMS = 0;
    std::uint32_t dwProductVersionLS = 0;
    std::uint32_t dwFileFlagsMask = 0;
    std::uint32_t dwFileFlags = 0;
    std::uint32_t dwFileOS = 0;
    std::uint32_t dwFileType = 0;
    std::uint32_t dwFileSubtype = 0;
    std::uint32_t dwFileDateMS = 0;
    std::uint32_t dwFileDateLS = 0;
};

class VersionInfoVisitor {
public:
    virtual ~VersionInfoVisitor() = default;
    virtual void fixed_file_info(const FixedFileInfo& info) = 0;
    // A StringTable of StringFileInfo; its key is the language and code page
    // as 8 hex digits ("040904b0"). Its strings follow.
    virtual void string_table(std::string_view key) = 0;
    virtual void string(std::string_view key, std::string_view value) = 0;
    // One language and code page pair of VarFileInfo's Translation.
    virtual void translation(std::uint16_t language, std::uint16_t code_page) = 0;
};

enum class VersionInfoStatus {
    Decoded,
    NotVersionInfo,  // the root is not a VS_VERSION_INFO node
    LengthsLie,      // decoded up to a node whose length does not fit
};

// Decodes `size` bytes at `bytes` (the resource's data, bounded by the caller).
VersionInfoStatus decode_version_info(const std::uint8_t* bytes, std::uint64_t size, VersionInfoVisitor& visitor);

// "1.2.3.4" of a version's two 32-bit halves.
std::string version_text(std::uint32_t most_significant, std::uint32_t least_significant);

// Names of the fixed file info's fields (VS_FF_*, VOS_*, VFT_*), or nothing.
const char* file_os_name(std::uint32_t os);
const char* file_type_name(std::uint32_t type);

}  // namespace quillon
