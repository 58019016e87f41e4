/*
 * Turns an image's resource directory into one JSON object: where the directory lies, the tree of
 * tables and entries, then an array of version records and an array of manifests. The function at
 * the end makes three walks from the same address, and each walk drives a visitor that writes
 * straight to the shared sink. Nothing is gathered first, so the order of the callbacks is the
 * order of the JSON, and an object opened in one callback may be closed in a later one. Version
 * leaves add a second layer of visitors, since each record is itself decoded through callbacks.
 */
#include <string>

#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/resources.h"
#include "pe/version_info.h"
#include "report/directory_heading.h"
#include "report/format_names.h"
#include "report/resource_blocks.h"

namespace quillon {
namespace {

// The switch has no default, so a compiler can warn when a kind is added without a name here; the
// return after it serves only a value outside the enumeration. These strings are part of the JSON,
// so changing one changes what readers of the report have to match.
const char* kind_name(ResourceEntry::Kind kind) {
    switch (kind) {
        case ResourceEntry::Kind::Data: return "data";
        case ResourceEntry::Kind::Directory: return "directory";
        case ResourceEntry::Kind::Loop: return "loop";
        case ResourceEntry::Kind::Repeat: return "repeat";
        case ResourceEntry::Kind::TooDeep: return "too_deep";
        case ResourceEntry::Kind::NotInSection: return "not_in_section";
        case ResourceEntry::Kind::TooMany: return "too_many";
    }
    return "?";
}

// Each table an object, its entries an array; an entry that leads to a
// table holds it as "directory", left open until the table ends.
class TreeWriter final : public ResourceVisitor {
public:
    explicit TreeWriter(JsonSink& out) : out_(out) {}

    // Each key is written with its value, so that a table that cannot be
    // read leaves no key without one when the report stops.
    void begin_directory(const ResourceDirectory& d, unsigned depth) override {
        // A nested table becomes a member of the entry object that entry() left open, so it has to
        // follow that entry directly. The root has no such entry and goes into the enclosing
        // resources object.
        out_.key(depth == 0 ? "root" : "directory").begin_object();
        out_.key("offset").uint(d.offset);
        out_.key("Characteristics").uint(d.Characteristics);
        out_.key("TimeDateStamp").uint(d.TimeDateStamp);
        out_.key("MajorVersion").uint(d.MajorVersion);
        out_.key("MinorVersion").uint(d.MinorVersion);
        out_.key("NumberOfNamedEntries").uint(d.NumberOfNamedEntries);
        out_.key("NumberOfIdEntries").uint(d.NumberOfIdEntries);
        out_.key("entries").begin_array();
    }
    // Closes in the reverse order of opening: the entries array, the table, then for a nested
    // table its entry. A table at depth 1 thus takes three closings, the root two.
    void end_directory(unsigned depth) override {
        out_.end_array();
        out_.end_object();
        if (depth != 0) out_.end_object();  // the entry that led here
    }

    // An ID entry gets null for name and name_offset, and a named entry gets null for id. A name
    // that lies in no section is null too but keeps its name_offset, which tells it from an ID
    // entry.
    void entry(const ResourceEntry& e) override {
        out_.begin_object();
        out_.key("kind").text(kind_name(e.kind));
        // This kind marks the point where the walk stopped, so kind is its only member.
        if (e.kind == ResourceEntry::Kind::TooMany) {
            out_.end_object();
            return;
        }
        out_.key("name");
        if (e.name && !e.name_not_in_section) {
            out_.name(*e.name);
        } else {
            out_.null();
        }
        out_.key("name_offset");
        if (e.name) {
            out_.uint(e.name_offset);
        } else {
            out_.null();
        }
        out_.key("id");
        if (e.name) {
            out_.null();
        } else {
            out_.uint(e.id);
        }
        // An ID stands for a resource type only at the top level: 16 there is RT_VERSION, while 16
        // one level down is just the ID of some resource, so deeper entries get null.
        out_.key("type_name").text_or_null(e.depth == 0 && !e.name ? resource_type_name(e.id) : nullptr);
        out_.key("target").uint(e.target);
        if (e.kind == ResourceEntry::Kind::Data) {
            out_.key("data").begin_object();
            out_.key("OffsetToData").uint(e.data.OffsetToData);
            out_.key("Size").uint(e.data.Size);
            out_.key("CodePage").uint(e.data.CodePage);
            out_.key("Reserved").uint(e.data.Reserved);
            out_.end_object();
        }
        // The table follows, as "directory"; end_directory closes this entry.
        if (e.kind == ResourceEntry::Kind::Directory) return;
        out_.end_object();
    }

private:
    JsonSink& out_;
};

// The fixed file info and the string tables, in the order of the file.
class VersionWriter final : public VersionInfoVisitor {
public:
    explicit VersionWriter(JsonSink& out) : out_(out) {}
    void fixed_file_info(const FixedFileInfo& f) override {
        // Has to be set before the first string table: open_tables() reads it to decide whether to
        // write a null fixed member, and the key would otherwise appear twice.
        fixed_ = true;
        out_.key("fixed").begin_object();
        out_.key("dwSignature").uint(f.dwSignature);
        out_.key("dwStrucVersion").uint(f.dwStrucVersion);
        out_.key("file_version").text(version_text(f.dwFileVersionMS, f.dwFileVersionLS));
        out_.key("product_version").text(version_text(f.dwProductVersionMS, f.dwProductVersionLS));
        out_.key("dwFileVersionMS").uint(f.dwFileVersionMS);
        out_.key("dwFileVersionLS").uint(f.dwFileVersionLS);
        out_.key("dwProductVersionMS").uint(f.dwProductVersionMS);
        out_.key("dwProductVersionLS").uint(f.dwProductVersionLS);
        out_.key("dwFileFlagsMask").uint(f.dwFileFlagsMask);
        out_.key("dwFileFlags").uint(f.dwFileFlags);
        // The names come from the flags as stored, not cut down by dwFileFlagsMask; the mask is
        // written above so that a reader can apply it.
        out_.key("file_flags_names").texts(file_flags_names(f.dwFileFlags));
        out_.key("dwFileOS").uint(f.dwFileOS);
        out_.key("file_os_name").text_or_null(file_os_name(f.dwFileOS));
        out_.key("dwFileType").uint(f.dwFileType);
        out_.key("file_type_name").text_or_null(file_type_name(f.dwFileType));
        out_.key("dwFileSubtype").uint(f.dwFileSubtype);
        out_.key("dwFileDateMS").uint(f.dwFileDateMS);
        out_.key("dwFileDateLS").uint(f.dwFileDateLS);
        out_.end_object();
    }
    // No callback marks the end of a table, so each new table closes the one before it and
    // finish() closes the last. With two tables, the first call finds in_table_ false and closes
    // nothing; the second closes the strings array and the object of the first.
    void string_table(std::string_view key) override {
        open_tables();
        if (in_table_) out_.end_array().end_object();
        in_table_ = true;
        out_.begin_object();
        out_.key("key").name(key);
        out_.key("strings").begin_array();
    }
    void string(std::string_view key, std::string_view value) override {
        if (!in_table_) return;  // cannot happen: strings come inside a table
        out_.begin_object();
        out_.key("key").name(key);
        out_.key("value").name(value);
        out_.end_object();
    }
    void translation(std::uint16_t, std::uint16_t) override {}

    // Closes what is open: the fixed info as null where there was none.
    void finish() {
        // Even when the decoding made no callback, this gives a null fixed and an empty
        // string_tables, so each decoded leaf has the same members.
        open_tables();
        if (in_table_) out_.end_array().end_object();
        out_.end_array();
    }
    bool had_fixed() const { return fixed_; }

private:
    // Does its work once per writer, called by the first string table or else by finish(). The
    // fixed member, null or not, therefore comes before string_tables.
    void open_tables() {
        if (tables_open_) return;
        tables_open_ = true;
        if (!fixed_) out_.key("fixed").null();
        out_.key("string_tables").begin_array();
    }
    JsonSink& out_;
    bool fixed_ = false;
    bool tables_open_ = false;
    bool in_table_ = false;
};

// Picks only the translations out of a decoding. They take a pass of their own because they go
// into an array after string_tables, wherever in the record they stand.
class TranslationWriter final : public VersionInfoVisitor {
public:
    explicit TranslationWriter(JsonSink& out) : out_(out) {}
    void fixed_file_info(const FixedFileInfo&) override {}
    void string_table(std::string_view) override {}
    void string(std::string_view, std::string_view) override {}
    void translation(std::uint16_t language, std::uint16_t code_page) override {
        out_.begin_object();
        out_.key("language").uint(language);
        out_.key("code_page").uint(code_page);
        out_.end_object();
    }

private:
    JsonSink& out_;
};

const char* place_name(ResourceBytes::Place place) {
    switch (place) {
        case ResourceBytes::Place::InFile: return "in_file";
        case ResourceBytes::Place::NotInSection: return "not_in_section";
        case ResourceBytes::Place::PastEnd: return "past_end";
    }
    return "?";
}

const char* status_name(VersionInfoStatus status) {
    switch (status) {
        case VersionInfoStatus::Decoded: return "decoded";
        case VersionInfoStatus::NotVersionInfo: return "not_version_info";
        case VersionInfoStatus::LengthsLie: return "lengths_lie";
    }
    return "?";
}

// The members every version or manifest object begins with; the bytes
// when they lie in the file.
ResourceBytes write_leaf_location(JsonSink& out, const ImageBuffer& image, const RvaMap& map,
                                        std::uint32_t language, const ResourceDataEntry& data) {
    // Size is written as the entry states it, even when the place is not in_file. Callers test the
    // bytes member of the result before they read anything.
    const ResourceBytes where = locate_resource_data(image, map, data);
    out.key("language").uint(language);
    out.key("OffsetToData").uint(data.OffsetToData);
    out.key("Size").uint(data.Size);
    out.key("place").text(place_name(where.place));
    return where;
}

// Writes one object per version leaf. One instance has to serve the whole walk, because previous_
// carries what it knows from leaf to leaf. The image, the map and the sink are held by reference
// and must outlive it.
class VersionLeaves final : public ResourceLeafVisitor {
public:
    VersionLeaves(const ImageBuffer& image, const RvaMap& map, JsonSink& out) : image_(image), map_(map), out_(out) {}
    void leaf(std::uint32_t language, const ResourceDataEntry& data) override {
        out_.begin_object();
        const ResourceBytes where = write_leaf_location(out_, image_, map_, language, data);
        // Each path below gives this key exactly one value: null, same_as_previous or the
        // decoder's status. After either of the first two the object ends, without fixed,
        // string_tables or translations.
        out_.key("status");
        if (!where.bytes) {
            out_.null();
            out_.end_object();
            return;
        }
        // Many entries may lead to one record: decoded once, it is not
        // decoded again for the entries that follow.
        if (previous_.same_as_before(data)) {
            out_.text("same_as_previous");
            out_.end_object();
            return;
        }
        const std::uint8_t* bytes = resource_bytes(image_, where, data);
        // The status comes first, so that a report stopped among the strings
        // still holds it; it is known only from a first pass that writes
        // nothing (the record is bounded and small beside what it prints).
        out_.text(status_name(decode_version_info(bytes, data.Size, silent_)));
        // A new writer for each leaf, since its flags tell what is already open in this leaf's
        // object. With the silent pass before and the translations after, a decoded leaf takes
        // three passes.
        VersionWriter version(out_);
        decode_version_info(bytes, data.Size, version);
        version.finish();
        out_.key("translations").begin_array();
        TranslationWriter translations(out_);
        decode_version_info(bytes, data.Size, translations);
        out_.end_array();
        out_.end_object();
    }

private:
    // The overrides are private, yet calls through VersionInfoVisitor still reach them, since
    // access is checked against the type the call is made through.
    class Silent final : public VersionInfoVisitor {
        void fixed_file_info(const FixedFileInfo&) override {}
        void string_table(std::string_view) override {}
        void string(std::string_view, std::string_view) override {}
        void translation(std::uint16_t, std::uint16_t) override {}
    };
    const ImageBuffer& image_;
    const RvaMap& map_;
    JsonSink& out_;
    Silent silent_;
    PreviousRecord previous_;
};

// Gives each manifest to the sink as one string, not split into lines. Manifests are not compared
// with the one before, so entries that share their bytes each repeat the text.
class ManifestLeaves final : public ResourceLeafVisitor {
public:
    ManifestLeaves(const ImageBuffer& image, const RvaMap& map, JsonSink& out) : image_(image), map_(map), out_(out) {}
    void leaf(std::uint32_t language, const ResourceDataEntry& data) override {
        out_.begin_object();
        const ResourceBytes where = write_leaf_location(out_, image_, map_, language, data);
        out_.key("text");
        if (where.bytes) {
            const std::uint8_t* bytes = resource_bytes(image_, where, data);
            // The length comes from Size, so the text needs no terminating zero. It goes through
            // name(), as the other strings read from the image do, while text() takes the strings
            // made by the program.
            out_.name(std::string_view(reinterpret_cast<const char*>(bytes), data.Size));
        } else {
            out_.null();
        }
        out_.end_object();
    }

private:
    const ImageBuffer& image_;
    const RvaMap& map_;
    JsonSink& out_;
};

}  // namespace

void write_resources(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, JsonSink& out) {
    const std::uint32_t rva = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress;
    out.key("resources").begin_object();
    // When this yields false, the object closes with only what the call itself wrote: no root,
    // version_info or manifests.
    if (write_directory_location(out, locate_directory(map, rva))) {
        TreeWriter tree(out);
        walk_resources(image, map, rva, tree);
        // The root object has to be closed before this key is written, because the walks share one
        // sink. Both arrays are written even when no leaf of their type is found, and are then
        // empty.
        out.key("version_info").begin_array();
        VersionLeaves versions(image, map, out);
        walk_resources_of_type(image, map, rva, RT_VERSION, versions);
        out.end_array();
        out.key("manifests").begin_array();
        ManifestLeaves manifests(image, map, out);
        walk_resources_of_type(image, map, rva, RT_MANIFEST, manifests);
        out.end_array();
    }
    out.end_object();
}

}  // namespace quillon
