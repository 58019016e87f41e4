/*
 * Walks a resource tree depth first, handing its tables and entries to a visitor. walk_resources
 * builds a Walker, which carries the state shared by the recursive walk_table calls: the open
 * tables, those already walked and a count of entries met. For a table entry, read_entry decodes
 * it, the visitor may decline it, classify_table decides whether it can be entered, and only then
 * is it reported. walk_resources_of_type runs the same walk through LeafFilter to pick out one
 * type's data. Offsets within the tree count from its root, but a data entry's OffsetToData is an
 * RVA, so locate_resource_data maps it directly.
 */
#include "pe/resources.h"

#include <unordered_set>
#include <vector>

#include "image/field.h"
#include "pe/utf16.h"

namespace quillon {
namespace {

struct IMAGE_RESOURCE_DIRECTORY : Record<16> {
    using Characteristics = Field<std::uint32_t, 0>;
    using TimeDateStamp = Field<std::uint32_t, 4>;
    using MajorVersion = Field<std::uint16_t, 8>;
    using MinorVersion = Field<std::uint16_t, 10>;
    using NumberOfNamedEntries = Field<std::uint16_t, 12>;
    using NumberOfIdEntries = Field<std::uint16_t, 14>;
    using all_fields =
        FieldList<Characteristics, TimeDateStamp, MajorVersion, MinorVersion, NumberOfNamedEntries, NumberOfIdEntries>;
};
static_assert(fields_tile<IMAGE_RESOURCE_DIRECTORY>());

struct IMAGE_RESOURCE_DIRECTORY_ENTRY : Record<8> {
    using Name = Field<std::uint32_t, 0>;          // top bit: offset of a name string
    using OffsetToData = Field<std::uint32_t, 4>;  // top bit: offset of a table
    using all_fields = FieldList<Name, OffsetToData>;
};
static_assert(fields_tile<IMAGE_RESOURCE_DIRECTORY_ENTRY>());

struct IMAGE_RESOURCE_DATA_ENTRY : Record<16> {
    using OffsetToData = Field<std::uint32_t, 0>;
    using Size = Field<std::uint32_t, 4>;
    using CodePage = Field<std::uint32_t, 8>;
    using Reserved = Field<std::uint32_t, 12>;
    using all_fields = FieldList<OffsetToData, Size, CodePage, Reserved>;
};
static_assert(fields_tile<IMAGE_RESOURCE_DATA_ENTRY>());

// IMAGE_RESOURCE_DIR_STRING_U: a count of UTF-16 units, then the units.
struct UnitCount : Record<2> {
    using Length = Field<std::uint16_t, 0>;
    using all_fields = FieldList<Length>;
};
static_assert(fields_tile<UnitCount>());
// Has no fields: it only gives view() the 2-byte size of a unit, and the converter takes the raw
// bytes.
struct Utf16Unit : Record<2> {};

constexpr std::uint32_t high_bit = 0x80000000u;

// State of a single walk; it keeps references to the image and map, which must outlive it. Tables
// are identified by their offset from the root, in parents_ and walked_ alike. The entry limit is
// the file size divided by 8, so a 4096-byte file allows 512 entries and the 513th stops the walk.
class Walker {
public:
    Walker(const ImageBuffer& image, const RvaMap& map, std::uint32_t root_rva)
        : image_(image),
          map_(map),
          root_rva_(root_rva),
          entry_limit_(image.size() / IMAGE_RESOURCE_DIRECTORY_ENTRY::size) {}

    // The file offset of a place given from the start of the directory; 0
    // where its RVA lies in no section (or past the 32-bit address space).
    std::uint32_t offset_of(std::uint32_t relative) const {
        // Added in 64 bits so that a root at 0xfffff000 plus 0x2000 is rejected instead of
        // wrapping round to RVA 0x1000.
        const std::uint64_t rva = std::uint64_t{root_rva_} + relative;
        return rva > 0xffffffffu ? 0 : map_.to_offset(static_cast<std::uint32_t>(rva));
    }

    // Takes both forms of the position: `relative` is kept for the report, while `file_offset` is
    // where the record is read.
    ResourceDirectory read_directory(std::uint32_t relative, std::uint32_t file_offset) const {
        using Record = IMAGE_RESOURCE_DIRECTORY;
        const std::uint8_t* record = image_.view<Record>(file_offset);
        ResourceDirectory directory;
        directory.offset = relative;
        directory.Characteristics = load<Record::Characteristics>(record);
        directory.TimeDateStamp = load<Record::TimeDateStamp>(record);
        directory.MajorVersion = load<Record::MajorVersion>(record);
        directory.MinorVersion = load<Record::MinorVersion>(record);
        directory.NumberOfNamedEntries = load<Record::NumberOfNamedEntries>(record);
        directory.NumberOfIdEntries = load<Record::NumberOfIdEntries>(record);
        return directory;
    }

    // Entry `index` of the table at `file_offset`, its target classified.
    // Nothing when the walk has met more entries than the file has room for.
    ResourceEntry read_entry(std::uint32_t file_offset, unsigned index, unsigned depth) {
        ResourceEntry entry;
        entry.depth = depth;
        // Counted before the record is read, so an entry over the limit carries only its depth and
        // kind. The flag then ends the loops of all the open tables, not just this one.
        if (++entries_seen_ > entry_limit_) {
            entry.kind = ResourceEntry::Kind::TooMany;
            stopped_ = true;
            return entry;
        }
        using Record = IMAGE_RESOURCE_DIRECTORY_ENTRY;
        // Entries follow the 16-byte table header: entry 2 of a table at 0x600 is at 0x600 + 16 +
        // 2 * 8 = 0x620.
        const std::uint64_t at =
            std::uint64_t{file_offset} + IMAGE_RESOURCE_DIRECTORY::size + std::uint64_t{index} * Record::size;
        const std::uint8_t* record = image_.view<Record>(at);
        const std::uint32_t name = load<Record::Name>(record);
        const std::uint32_t target = load<Record::OffsetToData>(record);
        // The bit decides between name and ID, not the entry's position among the named and ID
        // counts. A Name of 0x80000120 is a string at 0x120 from the root; a Name of 16 is simply
        // ID 16.
        if (name & high_bit) {
            read_name(name & ~high_bit, entry);
        } else {
            entry.id = name;
        }
        entry.target = target & ~high_bit;
        const std::uint32_t target_offset = offset_of(entry.target);
        // Tested before the table bit, so an entry of Kind::Directory has a target that maps to a
        // nonzero file offset, which walk_table relies on when it descends.
        if (target_offset == 0) {
            entry.kind = ResourceEntry::Kind::NotInSection;
        } else if (target & high_bit) {
            entry.kind = ResourceEntry::Kind::Directory;
        } else {
            using Data = IMAGE_RESOURCE_DATA_ENTRY;
            const std::uint8_t* data = image_.view<Data>(target_offset);
            entry.kind = ResourceEntry::Kind::Data;
            entry.data.OffsetToData = load<Data::OffsetToData>(data);
            entry.data.Size = load<Data::Size>(data);
            entry.data.CodePage = load<Data::CodePage>(data);
            entry.data.Reserved = load<Data::Reserved>(data);
        }
        return entry;
    }

    // Whether the table an entry leads to may be walked: not one of its own
    // parents, not walked before, not too deep. Marks it walked.
    ResourceEntry::Kind classify_table(std::uint32_t relative, unsigned depth) {
        // Parents are checked first because they are in walked_ too; the other order would report
        // a loop as a Repeat.
        for (const std::uint32_t parent : parents_) {
            if (parent == relative) return ResourceEntry::Kind::Loop;
        }
        if (walked_.count(relative) != 0) return ResourceEntry::Kind::Repeat;
        // `depth` is that of the table itself, the root being 0, so tables at depths 0 to 15 are
        // walked and one at 16 is refused. A refused table is not marked, so a shallower entry can
        // still lead into it.
        if (depth >= resource_depth_limit) return ResourceEntry::Kind::TooDeep;
        walked_.insert(relative);
        return ResourceEntry::Kind::Directory;
    }

    void enter(std::uint32_t relative) { parents_.push_back(relative); }
    void leave() { parents_.pop_back(); }
    bool stopped() const { return stopped_; }
    void mark_walked(std::uint32_t relative) { walked_.insert(relative); }

private:
    void read_name(std::uint32_t relative, ResourceEntry& entry) const {
        entry.name_offset = relative;
        const std::uint32_t offset = offset_of(relative);
        if (offset == 0) {
            entry.name_not_in_section = true;
            // An empty name, not an absent one, keeps this a named entry: readers tell named from
            // ID entries by whether `name` is set.
            entry.name = std::string();
            return;
        }
        // The count is in units of 2 bytes and no terminator is read: a count of 5 at offset 0x800
        // means 10 bytes from 0x802.
        const std::uint16_t count = load<UnitCount::Length>(image_.view<UnitCount>(offset));
        entry.name = utf16le_to_utf8(image_.view<Utf16Unit>(std::uint64_t{offset} + UnitCount::size, count), count);
    }

    const ImageBuffer& image_;
    const RvaMap& map_;
    std::uint32_t root_rva_;
    std::uint64_t entry_limit_;
    std::uint64_t entries_seen_ = 0;
    bool stopped_ = false;
    std::vector<std::uint32_t> parents_;
    std::unordered_set<std::uint32_t> walked_;
};

// Calls itself for each table it enters; classify_table bounds the recursion by the depth limit.
// When the walk stops early, the open tables still get their end_directory calls, so begin and end
// stay paired.
void walk_table(Walker& walker, std::uint32_t relative, unsigned depth, ResourceVisitor& visitor) {
    const std::uint32_t file_offset = walker.offset_of(relative);
    const ResourceDirectory directory = walker.read_directory(relative, file_offset);
    visitor.begin_directory(directory, depth);
    walker.enter(relative);
    // Named and ID entries form one run, read with a single index.
    const unsigned count = unsigned{directory.NumberOfNamedEntries} + directory.NumberOfIdEntries;
    for (unsigned i = 0; i < count && !walker.stopped(); ++i) {
        ResourceEntry entry = walker.read_entry(file_offset, i, depth);
        // A declined table is skipped without a call to entry(), and before classify_table could
        // mark it, so another entry can still lead to it.
        if (entry.kind == ResourceEntry::Kind::Directory && !visitor.descend(entry)) continue;
        if (entry.kind == ResourceEntry::Kind::Directory) entry.kind = walker.classify_table(entry.target, depth + 1);
        visitor.entry(entry);
        if (entry.kind == ResourceEntry::Kind::Directory) walk_table(walker, entry.target, depth + 1, visitor);
    }
    walker.leave();
    visitor.end_directory(depth);
}

// Passes on the data entries below the root entry of one type.
class LeafFilter final : public ResourceVisitor {
public:
    LeafFilter(std::uint32_t type, ResourceLeafVisitor& leaves) : type_(type), leaves_(leaves) {}
    void begin_directory(const ResourceDirectory&, unsigned) override {}
    void end_directory(unsigned depth) override {
        // Depth 1 is the table directly below a root entry; its end closes the chosen type's
        // subtree.
        if (depth == 1) inside_ = false;
    }
    void entry(const ResourceEntry& entry) override {
        if (entry.depth == 0) {
            // Set anew at each root entry. A matching entry that is a Repeat or Loop leaves it
            // false, since no table follows.
            inside_ = !entry.name && entry.id == type_ && entry.kind == ResourceEntry::Kind::Directory;
        } else if (inside_ && entry.kind == ResourceEntry::Kind::Data) {
            // Data at any depth below the root counts: with type 16, the path 16, 1, 1033 yields
            // leaf(1033, data).
            leaves_.leaf(entry.name ? 0 : entry.id, entry.data);
        }
    }
    // Declining the other types at the root leaves their tables unmarked, so a table shared with
    // the wanted type is still walked for it.
    bool descend(const ResourceEntry& entry) override { return entry.depth > 0 || (!entry.name && entry.id == type_); }

private:
    std::uint32_t type_;
    ResourceLeafVisitor& leaves_;
    bool inside_ = false;
};

}  // namespace

// IDs 13, 15 and 18 have no name here and give null, as do 0 and those above 24.
const char* resource_type_name(std::uint32_t id) {
    switch (id) {
        case 1: return "CURSOR";
        case 2: return "BITMAP";
        case 3: return "ICON";
        case 4: return "MENU";
        case 5: return "DIALOG";
        case 6: return "STRING";
        case 7: return "FONTDIR";
        case 8: return "FONT";
        case 9: return "ACCELERATOR";
        case 10: return "RCDATA";
        case 11: return "MESSAGETABLE";
        case 12: return "GROUP_CURSOR";
        case 14: return "GROUP_ICON";
        case 16: return "VERSION";
        case 17: return "DLGINCLUDE";
        case 19: return "PLUGPLAY";
        case 20: return "VXD";
        case 21: return "ANICURSOR";
        case 22: return "ANIICON";
        case 23: return "HTML";
        case 24: return "MANIFEST";
        default: return nullptr;
    }
}

void walk_resources(const ImageBuffer& image, const RvaMap& map, std::uint32_t root_rva, ResourceVisitor& visitor) {
    Walker walker(image, map, root_rva);
    // The root is reached through no entry, so classify_table never marks it.
    walker.mark_walked(0);
    walk_table(walker, 0, 0, visitor);
}

ResourceBytes locate_resource_data(const ImageBuffer& image, const RvaMap& map, const ResourceDataEntry& data) {
    ResourceBytes where;
    where.offset = map.to_offset(data.OffsetToData);
    if (where.offset == 0) {
        where.place = ResourceBytes::Place::NotInSection;
    } else if (!run_fits(image.size(), where.offset, data.Size, 1)) {
        where.place = ResourceBytes::Place::PastEnd;
    } else {
        // Located, not read: whoever reads the bytes counts them (resource_bytes).
        where.bytes = image.bytes(where.offset, 0);
    }
    return where;
}

// Requires `where` to be InFile and to come from this same `data`, because the offset is taken
// from one and the length from the other.
const std::uint8_t* resource_bytes(const ImageBuffer& image, const ResourceBytes& where,
                                   const ResourceDataEntry& data) {
    return image.bytes(where.offset, data.Size);
}

void walk_resources_of_type(const ImageBuffer& image, const RvaMap& map, std::uint32_t root_rva, std::uint32_t type,
                            ResourceLeafVisitor& visitor) {
    LeafFilter filter(type, visitor);
    walk_resources(image, map, root_rva, filter);
}

}  // namespace quillon
