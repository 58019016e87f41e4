// The import directory as cursors: descriptors one at a time up to the one
// whose Name is 0, and each descriptor's lookup list up to its zero entry.
// Each record is read through ImageBuffer::view when next() reaches it, so a
// walk stops with the offset error exactly where the table leaves the file,
// and a table of any length costs no memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image_buffer.h"
#include "image/rva_map.h"

namespace quillon {

struct ImportDescriptor {
    std::uint32_t OriginalFirstThunk = 0;
    std::uint32_t TimeDateStamp = 0;
    std::uint32_t ForwarderChain = 0;
    std::uint32_t Name = 0;
    std::uint32_t FirstThunk = 0;
    std::uint32_t name_offset = 0;    // 0: Name lies in no section
    std::uint32_t lookup_offset = 0;  // OriginalFirstThunk's list, else FirstThunk's; 0: in no section
};

class ImportDescriptorCursor {
public:
    ImportDescriptorCursor(const ImageBuffer& image, const RvaMap& map, std::uint64_t offset)
        : image_(image), map_(map), offset_(offset) {}
    // The next descriptor; nothing at the terminator.
    std::optional<ImportDescriptor> next();

private:
    const ImageBuffer& image_;
    const RvaMap& map_;
    std::uint64_t offset_;
};

struct ImportLookupEntry {
    std::uint64_t value = 0;  // the entry as read, 32 or 64 bits wide
    bool by_ordinal = false;
    std::uint16_t ordinal = 0;           // by ordinal: the low 16 bits
    std::uint32_t hint_name_rva = 0;     // by name: the low 32 bits (less the address base)
    std::uint32_t hint_name_offset = 0;  // by name: 0 when the RVA lies in no section
};

class ImportLookupCursor {
public:
    // `address_base` is subtracted from each by-name entry first: 0 where the
    // entries hold RVAs, the image base where they hold virtual addresses
    // (the old form of delay-load name tables).
    ImportLookupCursor(const ImageBuffer& image, const RvaMap& map, std::uint64_t offset, bool pe32_plus,
                       std::uint64_t address_base = 0)
        : image_(image), map_(map), offset_(offset), pe32_plus_(pe32_plus), address_base_(address_base) {}
    // The next entry; nothing at the zero entry.
    std::optional<ImportLookupEntry> next();

private:
    const ImageBuffer& image_;
    const RvaMap& map_;
    std::uint64_t offset_;
    bool pe32_plus_;
    std::uint64_t address_base_;
};

// The name of a by-name entry, from its IMAGE_IMPORT_BY_NAME record; nothing
// when the record lies in no section or its name starts past the file's end.
// A name is scanned for its NUL no further than `room` bytes.
std::optional<std::string_view> imported_name(const ImageBuffer& image, const ImportLookupEntry& entry,
                                              std::uint64_t room = UINT64_MAX);

// The record's 16-bit Hint, when it lies in the file.
std::optional<std::uint16_t> import_hint(const ImageBuffer& image, const ImportLookupEntry& entry);

}  // namespace quillon
