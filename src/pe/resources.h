// The resource tree: IMAGE_RESOURCE_DIRECTORY tables whose entries lead to
// further tables or to IMAGE_RESOURCE_DATA_ENTRY records. By convention the
// levels are type, name and language, but a file may nest deeper, loop back
// or share a table among several entries; the walk visits each table once,
// follows at most `resource_depth_limit` levels and names what it skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/image_buffer.h"
#include "image/rva_map.h"

namespace quillon {

inline constexpr unsigned resource_depth_limit = 16;
inline constexpr std::uint32_t RT_VERSION = 16;
inline constexpr std::uint32_t RT_MANIFEST = 24;

// The name of a predefined resource type (RT_ICON is "ICON"); nothing for
// other IDs.
const char* resource_type_name(std::uint32_t id);

struct ResourceDirectory {
    std::uint32_t offset = 0;  // from the start of the resource directory
    std::uint32_t Characteristics = 0;
    std::uint32_t TimeDateStamp = 0;
    std::uint16_t MajorVersion = 0;
    std::uint16_t MinorVersion = 0;
    std::uint16_t NumberOfNamedEntries = 0;
    std::uint16_t NumberOfIdEntries = 0;
};

struct ResourceDataEntry {
    std::uint32_t OffsetToData = 0;  // an RVA
    std::uint32_t Size = 0;
    std::uint32_t CodePage = 0;
    std::uint32_t Reserved = 0;
};

struct ResourceEntry {
    unsigned depth = 0;               // 0 for the root table's entries
    std::optional<std::string> name;  // a named entry's name, as UTF-8
    std::uint32_t id = 0;             // an ID entry's ID
    std::uint32_t target = 0;         // the table or data entry, from the start of the directory
    enum class Kind {
        Data,          // `data` holds the data entry
        Directory,     // the walk enters the table next
        Loop,          // the table is one of the entry's own parents
        Repeat,        // the table was already walked, from another entry
        TooDeep,       // past resource_depth_limit levels
        NotInSection,  // the target's RVA lies in no section
        TooMany,       // more entries than the file has room for apart: the walk ends here
    } kind = Kind::Data;
    std::uint32_t name_offset = 0;     // a named entry's string, from the start of the directory
    bool name_not_in_section = false;  // ... when its RVA lies in no section
    ResourceDataEntry data;
};

// What the walk reports, in file order of the tables: each table, then its
// entries in order, an entry of Kind::Directory followed by that table and
// its entries until the matching end_directory.
class ResourceVisitor {
public:
    virtual ~ResourceVisitor() = default;
    virtual void begin_directory(const ResourceDirectory& directory, unsigned depth) = 0;
    virtual void entry(const ResourceEntry& entry) = 0;
    virtual void end_directory(unsigned depth) = 0;
    // Whether the walk enters the table an entry of Kind::Directory leads
    // to; a table not entered stays unmarked.
    virtual bool descend(const ResourceEntry&) { return true; }
};

// Entries of a genuine tree never overlap, so a walk that meets more than
// the file's size / 8 of them is going round a shared table: it stops there.
// Walks the tree whose root table is at `root_rva`; entries and names that
// leave the file give the offset error, as every other table does.
void walk_resources(const ImageBuffer& image, const RvaMap& map, std::uint32_t root_rva, ResourceVisitor& visitor);

// The data entries of one type (the leaves below the root entry with that
// ID), in tree order, each table visited once: for the version and
// manifest blocks.
class ResourceLeafVisitor {
public:
    virtual ~ResourceLeafVisitor() = default;
    // `language` is the ID of the entry that holds the data (0 where named).
    virtual void leaf(std::uint32_t language, const ResourceDataEntry& data) = 0;
};
// Where a resource's data lies in the file.
struct ResourceBytes {
    enum class Place { InFile, NotInSection, PastEnd } place = Place::InFile;
    std::uint64_t offset = 0;
    const std::uint8_t* bytes = nullptr;  // Size bytes, when InFile
};
ResourceBytes locate_resource_data(const ImageBuffer& image, const RvaMap& map, const ResourceDataEntry& data);
// The bytes of data located InFile, counted as read.
const std::uint8_t* resource_bytes(const ImageBuffer& image, const ResourceBytes& where, const ResourceDataEntry& data);

// Whether a leaf's data is the record of the leaf before it, which then
// need not be decoded again: the shape of a table whose entries all lead to
// one record. Remembers `data` for the next leaf.
class PreviousRecord {
public:
    bool same_as_before(const ResourceDataEntry& data) {
        const bool same = seen_ && data.OffsetToData == offset_ && data.Size == size_;
        seen_ = true;
        offset_ = data.OffsetToData;
        size_ = data.Size;
        return same;
    }

private:
    bool seen_ = false;
    std::uint32_t offset_ = 0;
    std::uint32_t size_ = 0;
};

void walk_resources_of_type(const ImageBuffer& image, const RvaMap& map, std::uint32_t root_rva, std::uint32_t type,
                            ResourceLeafVisitor& visitor);

}  // namespace quillon
