#include "pe/version_info.h"

#include <algorithm>
#include <optional>
#include <string>

#include "image/byte_order.h"
#include "pe/utf16.h"

namespace quillon {
namespace {

constexpr std::uint64_t node_header_size = 6;  // wLength, wValueLength, wType
constexpr std::uint64_t fixed_file_info_size = 52;
constexpr std::uint32_t fixed_file_info_signature = 0xfeef04bd;

std::uint64_t align4(std::uint64_t offset) { return (offset + 3) & ~std::uint64_t{3}; }

// One node, as offsets into the resource's bytes.
struct Node {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // start + wLength
    std::uint16_t wValueLength = 0;
    std::uint16_t wType = 0;  // 1: the value is text
    std::string key;
    std::uint64_t value = 0;     // where the value begins
    std::uint64_t children = 0;  // where the children begin
};

class Reader {
public:
    Reader(const std::uint8_t* bytes, std::uint64_t size) : bytes_(bytes), size_(size) {}

    // The node at `start`, which must end by `limit`; nothing when its
    // length is under the header or past the limit.
    std::optional<Node> node_at(std::uint64_t start, std::uint64_t limit) const {
        if (limit > size_ || start > limit || limit - start < node_header_size) return std::nullopt;
        const std::uint16_t length = load_u16(bytes_ + start);
        if (length < node_header_size || length > limit - start) return std::nullopt;
        Node node;
        node.start = start;
        node.end = start + length;
        node.wValueLength = load_u16(bytes_ + start + 2);
        node.wType = load_u16(bytes_ + start + 4);
        const std::uint64_t key_start = start + node_header_size;
        std::uint64_t key_end = key_start;
        while (key_end + 2 <= node.end && load_u16(bytes_ + key_end) != 0) key_end += 2;
        node.key = utf16le_to_utf8(bytes_ + key_start, (key_end - key_start) / 2);
        node.value = std::min(align4(key_end + 2), node.end);
        const std::uint64_t value_bytes = node.wType == 1 ? std::uint64_t{node.wValueLength} * 2 : node.wValueLength;
        node.children = std::min(align4(std::min(node.value + value_bytes, node.end)), node.end);
        return node;
    }

    // Text of at most `units` UTF-16 units at `start`, up to a NUL or `end`.
    std::string text(std::uint64_t start, std::uint64_t units, std::uint64_t end) const {
        std::uint64_t stop = start;
        while (stop + 2 <= end && (stop - start) / 2 < units && load_u16(bytes_ + stop) != 0) stop += 2;
        return utf16le_to_utf8(bytes_ + start, (stop - start) / 2);
    }

    std::uint32_t u32(std::uint64_t at) const { return load_u32(bytes_ + at); }
    std::uint16_t u16(std::uint64_t at) const { return load_u16(bytes_ + at); }

private:
    const std::uint8_t* bytes_;
    std::uint64_t size_;
};

FixedFileInfo fixed_file_info_at(const Reader& r, std::uint64_t at) {
    FixedFileInfo f;
    std::uint32_t* fields[] = {&f.dwSignature,        &f.dwStrucVersion,     &f.dwFileVersionMS, &f.dwFileVersionLS,
                               &f.dwProductVersionMS, &f.dwProductVersionLS, &f.dwFileFlagsMask, &f.dwFileFlags,
                               &f.dwFileOS,           &f.dwFileType,         &f.dwFileSubtype,   &f.dwFileDateMS,
                               &f.dwFileDateLS};
    for (std::uint32_t* field : fields) {
        *field = r.u32(at);
        at += 4;
    }
    return f;
}

// The children of `parent`, each handed to `visit`; false when one of them
// claims more than the parent has left.
template <typename Visit>
bool for_each_child(const Reader& r, const Node& parent, Visit visit) {
    std::uint64_t at = parent.children;
    while (at < parent.end) {
        // Padding between children may run to the parent's end.
        if (parent.end - at < node_header_size) return true;
        const std::optional<Node> child = r.node_at(at, parent.end);
        if (!child) return false;
        if (!visit(*child)) return false;
        at = align4(child->end);
    }
    return true;
}

}  // namespace

VersionInfoStatus decode_version_info(const std::uint8_t* bytes, std::uint64_t size, VersionInfoVisitor& visitor) {
    const Reader r(bytes, size);
    const std::optional<Node> root = r.node_at(0, size);
    if (!root || root->key != "VS_VERSION_INFO") return VersionInfoStatus::NotVersionInfo;
    if (root->wValueLength >= fixed_file_info_size && root->end - root->value >= fixed_file_info_size &&
        r.u32(root->value) == fixed_file_info_signature) {
        visitor.fixed_file_info(fixed_file_info_at(r, root->value));
    }
    const bool whole = for_each_child(r, *root, [&](const Node& block) {
        if (block.key == "StringFileInfo") {
            return for_each_child(r, block, [&](const Node& table) {
                visitor.string_table(table.key);
                return for_each_child(r, table, [&](const Node& string) {
                    visitor.string(string.key, r.text(string.value, string.wValueLength, string.end));
                    return true;
                });
            });
        }
        if (block.key == "VarFileInfo") {
            return for_each_child(r, block, [&](const Node& var) {
                if (var.key != "Translation") return true;
                const std::uint64_t end = std::min(var.value + var.wValueLength, var.end);
                for (std::uint64_t at = var.value; at + 4 <= end; at += 4)
                    visitor.translation(r.u16(at), r.u16(at + 2));
                return true;
            });
        }
        return true;  // a block of another kind: skipped
    });
    return whole ? VersionInfoStatus::Decoded : VersionInfoStatus::LengthsLie;
}

std::string version_text(std::uint32_t most_significant, std::uint32_t least_significant) {
    return std::to_string(most_significant >> 16) + "." + std::to_string(most_significant & 0xffff) + "." +
           std::to_string(least_significant >> 16) + "." + std::to_string(least_significant & 0xffff);
}

const char* file_os_name(std::uint32_t os) {
    switch (os) {
        case 0x00000000: return "UNKNOWN";
        case 0x00000001: return "WINDOWS16";
        case 0x00000004: return "WINDOWS32";
        case 0x00010000: return "DOS";
        case 0x00010001: return "DOS_WINDOWS16";
        case 0x00010004: return "DOS_WINDOWS32";
        case 0x00020000: return "OS216";
        case 0x00020002: return "OS216_PM16";
        case 0x00030000: return "OS232";
        case 0x00030003: return "OS232_PM32";
        case 0x00040000: return "NT";
        case 0x00040004: return "NT_WINDOWS32";
        case 0x00050000: return "WINCE";
        default: return nullptr;
    }
}

const char* file_type_name(std::uint32_t type) {
    switch (type) {
        case 0: return "UNKNOWN";
        case 1: return "APP";
        case 2: return "DLL";
        case 3: return "DRV";
        case 4: return "FONT";
        case 5: return "VXD";
        case 7: return "STATIC_LIB";
        default: return nullptr;
    }
}

}  // namespace quillon
