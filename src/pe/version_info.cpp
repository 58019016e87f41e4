#include "pe/version_info.h"

#include <algorithm>
#include <optional>
#include <string>

#include "image/field.h"
#include "pe/utf16.h"

namespace quillon {
namespace {

// The start of every node (VS_VERSIONINFO, StringFileInfo, StringTable,
// String, VarFileInfo, Var); its key follows, then its value, then its
// children.
struct NodeHeader : Record<6> {
    using wLength = Field<std::uint16_t, 0>;
    using wValueLength = Field<std::uint16_t, 2>;
    using wType = Field<std::uint16_t, 4>;
    using all_fields = FieldList<wLength, wValueLength, wType>;
};
static_assert(fields_tile<NodeHeader>());

struct VS_FIXEDFILEINFO : Record<52> {
    using dwSignature = Field<std::uint32_t, 0>;
    using dwStrucVersion = Field<std::uint32_t, 4>;
    using dwFileVersionMS = Field<std::uint32_t, 8>;
    using dwFileVersionLS = Field<std::uint32_t, 12>;
    using dwProductVersionMS = Field<std::uint32_t, 16>;
    using dwProductVersionLS = Field<std::uint32_t, 20>;
    using dwFileFlagsMask = Field<std::uint32_t, 24>;
    using dwFileFlags = Field<std::uint32_t, 28>;
    using dwFileOS = Field<std::uint32_t, 32>;
    using dwFileType = Field<std::uint32_t, 36>;
    using dwFileSubtype = Field<std::uint32_t, 40>;
    using dwFileDateMS = Field<std::uint32_t, 44>;
    using dwFileDateLS = Field<std::uint32_t, 48>;
    using all_fields =
        FieldList<dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS, dwProductVersionMS, dwProductVersionLS,
                  dwFileFlagsMask, dwFileFlags, dwFileOS, dwFileType, dwFileSubtype, dwFileDateMS, dwFileDateLS>;
};
static_assert(fields_tile<VS_FIXEDFILEINFO>());
constexpr std::uint32_t fixed_file_info_signature = 0xfeef04bd;

// An element of the Translation value: a language and a code page.
struct LANGANDCODEPAGE : Record<4> {
    using wLanguage = Field<std::uint16_t, 0>;
    using wCodePage = Field<std::uint16_t, 2>;
    using all_fields = FieldList<wLanguage, wCodePage>;
};
static_assert(fields_tile<LANGANDCODEPAGE>());

// Keys and texts are runs of UTF-16 units, ended by a NUL unit.
constexpr std::uint64_t unit_size = 2;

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
        if (limit > size_ || start > limit || limit - start < NodeHeader::size) return std::nullopt;
        const std::uint16_t length = field<NodeHeader::wLength>(start);
        if (length < NodeHeader::size || length > limit - start) return std::nullopt;
        Node node;
        node.start = start;
        node.end = start + length;
        node.wValueLength = field<NodeHeader::wValueLength>(start);
        node.wType = field<NodeHeader::wType>(start);
        const std::uint64_t key_start = start + NodeHeader::size;
        std::uint64_t key_end = key_start;
        while (key_end + unit_size <= node.end && unit(key_end) != 0) key_end += unit_size;
        node.key = utf16le_to_utf8(bytes_ + key_start, (key_end - key_start) / unit_size);
        node.value = std::min(align4(key_end + unit_size), node.end);
        const std::uint64_t value_bytes =
            node.wType == 1 ? std::uint64_t{node.wValueLength} * unit_size : node.wValueLength;
        node.children = std::min(align4(std::min(node.value + value_bytes, node.end)), node.end);
        return node;
    }

    // Text of at most `units` UTF-16 units at `start`, up to a NUL or `end`.
    std::string text(std::uint64_t start, std::uint64_t units, std::uint64_t end) const {
        std::uint64_t stop = start;
        while (stop + unit_size <= end && (stop - start) / unit_size < units && unit(stop) != 0) stop += unit_size;
        return utf16le_to_utf8(bytes_ + start, (stop - start) / unit_size);
    }

    // Field F of the record at `at`, which the caller has found to lie
    // inside the bytes.
    template <typename F>
    typename F::type field(std::uint64_t at) const {
        return load<F>(bytes_ + at);
    }

    // The UTF-16 unit of a key or a text at `at`.
    std::uint16_t unit(std::uint64_t at) const { return load_u16(bytes_ + at); }

private:
    const std::uint8_t* bytes_;
    std::uint64_t size_;
};

FixedFileInfo fixed_file_info_at(const Reader& r, std::uint64_t at) {
    using Layout = VS_FIXEDFILEINFO;
    FixedFileInfo f;
    f.dwSignature = r.field<Layout::dwSignature>(at);
    f.dwStrucVersion = r.field<Layout::dwStrucVersion>(at);
    f.dwFileVersionMS = r.field<Layout::dwFileVersionMS>(at);
    f.dwFileVersionLS = r.field<Layout::dwFileVersionLS>(at);
    f.dwProductVersionMS = r.field<Layout::dwProductVersionMS>(at);
    f.dwProductVersionLS = r.field<Layout::dwProductVersionLS>(at);
    f.dwFileFlagsMask = r.field<Layout::dwFileFlagsMask>(at);
    f.dwFileFlags = r.field<Layout::dwFileFlags>(at);
    f.dwFileOS = r.field<Layout::dwFileOS>(at);
    f.dwFileType = r.field<Layout::dwFileType>(at);
    f.dwFileSubtype = r.field<Layout::dwFileSubtype>(at);
    f.dwFileDateMS = r.field<Layout::dwFileDateMS>(at);
    f.dwFileDateLS = r.field<Layout::dwFileDateLS>(at);
    return f;
}

// The children of `parent`, each handed to `visit`; false when one of them
// claims more than the parent has left.
template <typename Visit>
bool for_each_child(const Reader& r, const Node& parent, Visit visit) {
    std::uint64_t at = parent.children;
    while (at < parent.end) {
        // Padding between children may run to the parent's end.
        if (parent.end - at < NodeHeader::size) return true;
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
    if (root->wValueLength >= VS_FIXEDFILEINFO::size && root->end - root->value >= VS_FIXEDFILEINFO::size &&
        r.field<VS_FIXEDFILEINFO::dwSignature>(root->value) == fixed_file_info_signature) {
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
                using Pair = LANGANDCODEPAGE;
                for (std::uint64_t at = var.value; at + Pair::size <= end; at += Pair::size)
                    visitor.translation(r.field<Pair::wLanguage>(at), r.field<Pair::wCodePage>(at));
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
