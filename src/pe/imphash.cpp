#include "pe/imphash.h"

#include <algorithm>

#include "crypto/digest.h"
#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/imports.h"
#include "pe/ordinal_names.h"

namespace quillon {
namespace {

// pefile reads DLL and function names up to 0x200 bytes.
constexpr std::size_t name_limit = 0x200;

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool is_alphanumeric(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// pefile's is_valid_dos_filename, with its path separators.
bool is_valid_dll_name(std::string_view name) {
    constexpr std::string_view extra = "!#$%&'()-@^_`{}~+,.;=[]\\/";
    return std::all_of(name.begin(), name.end(), [&](unsigned char c) {
        return is_alphanumeric(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// pefile's is_valid_function_name.
bool is_valid_function_name(std::string_view name) {
    constexpr std::string_view extra = "_?@$()<>.";
    return std::all_of(name.begin(), name.end(), [&](unsigned char c) {
        return is_alphanumeric(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::string_view bounded_name(const ImageBuffer& image, std::uint64_t offset) {
    return image.cstring(offset, name_limit);
}

// The DLL part of each entry: lower case, the last extension cut when it is
// dll, ocx or sys.
std::string library_part(std::string_view dll_lower) {
    const std::size_t dot = dll_lower.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = dll_lower.substr(dot + 1);
        if (extension == "dll" || extension == "ocx" || extension == "sys")
            return std::string(dll_lower.substr(0, dot));
    }
    return std::string(dll_lower);
}

// Hands each piece of the text to `append`, in order; false when there is no
// entry at all.
template <typename Append>
bool walk_imports(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, Append append) {
    const DirectoryLocation where =
        locate_directory(map, header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    if (where.place != DirectoryLocation::Place::At) return false;
    bool any = false;
    ImportDescriptorCursor descriptors(image, map, where.offset);
    while (const std::optional<ImportDescriptor> descriptor = descriptors.next()) {
        if (descriptor->lookup_offset == 0 || descriptor->name_offset == 0) continue;
        const std::string_view raw_dll = bounded_name(image, descriptor->name_offset);
        // A DLL with an empty name is left out, one with characters no file
        // name has is named "*invalid*".
        if (raw_dll.empty()) continue;
        const std::string dll_lower = is_valid_dll_name(raw_dll) ? lower_ascii(raw_dll) : std::string("*invalid*");
        const std::string library = library_part(dll_lower);
        ImportLookupCursor entries(image, map, descriptor->lookup_offset, header.is_pe32_plus);
        while (const std::optional<ImportLookupEntry> entry = entries.next()) {
            std::string function;
            if (entry->by_ordinal) {
                // Ordinal 0 counts as no import.
                if (entry->ordinal == 0) continue;
                const std::optional<std::string_view> known = known_ordinal_name(dll_lower, entry->ordinal);
                function = known ? lower_ascii(*known) : "ord" + std::to_string(entry->ordinal);
            } else {
                const std::optional<std::string_view> name = imported_name(image, *entry, name_limit);
                if (!name) continue;
                const std::string_view bounded = *name;
                if (bounded.empty() || !is_valid_function_name(bounded)) continue;
                function = lower_ascii(bounded);
            }
            if (any) append(",");
            append(library);
            append(".");
            append(function);
            any = true;
        }
    }
    return any;
}

}  // namespace

std::optional<std::string> imphash_text(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header) {
    std::string text;
    if (!walk_imports(image, map, header, [&](std::string_view piece) { text += piece; })) return std::nullopt;
    return text;
}

std::optional<std::vector<unsigned char>> imphash(const ImageBuffer& image, const RvaMap& map,
                                                  const OptionalHeader& header) {
    // Streamed into the digest: tables that repeat can make the text far
    // longer than the file.
    Digest md5(DigestAlgorithm::md5);
    const auto append = [&](std::string_view piece) {
        md5.update({reinterpret_cast<const unsigned char*>(piece.data()), piece.size()});
    };
    if (!walk_imports(image, map, header, append)) return std::nullopt;
    return md5.finish();
}

}  // namespace quillon
