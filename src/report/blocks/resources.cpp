/*
 * Reports the resource directory of an image in three walks from the same RVA: the whole tree,
 * then the version records, then the manifests. The walking and decoding are done by
 * walk_resources, walk_resources_of_type and decode_version_info, which call back into the visitor
 * classes here; those print or write what they are given. Each output has its own set of visitors.
 * The JSON ones also keep the nesting right, since a callback may open an object or array that a
 * later callback has to close. All visitors hold references to the sink, and many also to the map
 * or the file, so they live only as long as the report call.
 */
#include "report/blocks.h"

#include <string>

#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/resources.h"
#include "pe/version_info.h"
#include "report/directory_heading.h"
#include "report/format_names.h"

namespace quillon {
namespace {

// Two spaces for each level after a first two: depth 0 gives 2 and depth 2 gives 6.
void indent(TextSink& out, unsigned depth) { out.text(std::string(2 * depth + 2, ' ')); }

// How an entry is named at its level: the type by name at the first, the
// language in hex at the third, a name in quotes wherever it has one.
void print_label(TextSink& out, const ResourceEntry& entry) {
    // This must be tested before the name itself, because an entry may have both set, and then
    // only the offset is to be shown.
    if (entry.name_not_in_section) {
        out.text("name at RVA offset ").hex(entry.name_offset, 8).text(" (not in any section)");
    } else if (entry.name) {
        out.text("'").begin(Style::Decoded).name(*entry.name).end().text("'");
    } else if (entry.depth == 0) {
        // The ID is printed in either case; a type without a known name falls back to the number
        // alone.
        const char* type = resource_type_name(entry.id);
        if (type) {
            out.styled(Style::Decoded, type).text(" (").decimal(entry.id).text(")");
        } else {
            out.text("type ").decimal(entry.id);
        }
    } else if (entry.depth == 2) {
        out.text("language ").hex(entry.id, 4);
    } else {
        out.text("ID ").decimal(entry.id);
    }
}

// Prints one line for each entry, indented by its depth, so the tree shows by indentation alone.
class TreePrinter final : public ResourceVisitor {
public:
    TreePrinter(const RvaMap& map, TextSink& out) : map_(map), out_(out) {}

    void begin_directory(const ResourceDirectory& d, unsigned depth) override {
        // Only the root table's header is printed; the tables below are seen through their
        // entries, which keeps the listing to one line each.
        if (depth != 0) return;
        out_.text("  root table: Characteristics ")
            .hex(d.Characteristics, 8)
            .text(", TimeDateStamp ")
            .hex(d.TimeDateStamp, 8)
            .text(", Version ")
            .decimal(d.MajorVersion)
            .text(".")
            .decimal(d.MinorVersion)
            .text(", ")
            .decimal(d.NumberOfNamedEntries)
            .text(" named and ")
            .decimal(d.NumberOfIdEntries)
            .text(" ID entries")
            .end_line();
    }
    // Indentation needs no closing, so the end of a table prints nothing.
    void end_directory(unsigned) override {}

    void entry(const ResourceEntry& e) override {
        indent(out_, e.depth);
        // This kind marks where the walk gave up and is no real entry, so it is dealt with before
        // the label: there is no name, ID or target to show. Its case in the switch below is there
        // only to cover every enumerator.
        if (e.kind == ResourceEntry::Kind::TooMany) {
            out_.text("(more entries than the file has room for: the walk stops here)").end_line();
            return;
        }
        print_label(out_, e);
        switch (e.kind) {
            case ResourceEntry::Kind::Data:
                out_.text(": data RVA ").hex(e.data.OffsetToData, 8);
                // Where to cut the bytes out of the file.
                if (const std::uint32_t offset = map_.to_offset(e.data.OffsetToData); offset != 0) {
                    out_.text(" (offset ").hex(offset, 8).text(")");
                } else {
                    // An offset of 0 from the map is taken to mean that no section holds the RVA.
                    out_.text(" (in no section)");
                }
                out_.text(", Size ").hex(e.data.Size, 8).text(", CodePage ").decimal(e.data.CodePage);
                break;
            // The label is enough here, as the entries of the table follow on lines of their own.
            case ResourceEntry::Kind::Directory: break;
            case ResourceEntry::Kind::Loop:
                // A loop is told apart from a repeat: here the table is one of the parents of this
                // entry, and following it would never end, while a repeat was already shown in
                // full elsewhere.
                out_.text(": table at offset ").hex(e.target, 8).text(" is one of its own parents (not followed)");
                break;
            case ResourceEntry::Kind::Repeat:
                out_.text(": table at offset ").hex(e.target, 8).text(" again (shown above)");
                break;
            case ResourceEntry::Kind::TooDeep:
                out_.text(": table at offset ")
                    .hex(e.target, 8)
                    .text(" deeper than ")
                    .decimal(resource_depth_limit)
                    .text(" levels (not followed)");
                break;
            case ResourceEntry::Kind::NotInSection:
                out_.text(": target at offset ").hex(e.target, 8).text(" (not in any section)");
                break;
            case ResourceEntry::Kind::TooMany: break;
        }
        out_.end_line();
    }

private:
    // Held by reference, as is the sink: both must outlive the walk.
    const RvaMap& map_;
    TextSink& out_;
};

// Prints each part of a version record as soon as the decoder reports it. It keeps no state, so
// whatever was printed before a decoding error stays in the report.
class VersionPrinter final : public VersionInfoVisitor {
public:
    explicit VersionPrinter(TextSink& out) : out_(out) {}
    void fixed_file_info(const FixedFileInfo& f) override {
        out_.text("    FileVersion ")
            .styled(Style::Decoded, version_text(f.dwFileVersionMS, f.dwFileVersionLS))
            .text(", ProductVersion ")
            .styled(Style::Decoded, version_text(f.dwProductVersionMS, f.dwProductVersionLS))
            .end_line();
        out_.text("    FileFlags ").hex(f.dwFileFlags, 8);
        const std::vector<std::string> flags = file_flags_names(f.dwFileFlags);
        if (!flags.empty()) out_.text(" (").styled(Style::Decoded, joined(flags)).text(")");
        out_.text(", FileFlagsMask ").hex(f.dwFileFlagsMask, 8).end_line();
        const char* os = file_os_name(f.dwFileOS);
        const char* type = file_type_name(f.dwFileType);
        // FileDate is joined from two 32-bit halves into 16 digits: MS 1 and LS 2 print as
        // 0000000100000002. The high half is widened before the shift, since shifting a 32-bit
        // value by 32 is undefined.
        out_.text("    FileOS ")
            .hex(f.dwFileOS, 8)
            .text(" (")
            .text(os ? os : "unknown")
            .text("), FileType ")
            .hex(f.dwFileType, 8)
            .text(" (")
            .text(type ? type : "unknown")
            .text("), FileSubtype ")
            .hex(f.dwFileSubtype, 8)
            .text(", FileDate ")
            .hex(std::uint64_t{f.dwFileDateMS} << 32 | f.dwFileDateLS, 16)
            .end_line();
    }
    void string_table(std::string_view key) override {
        out_.text("    StringFileInfo '").name(key).text("'").end_line();
    }
    void string(std::string_view key, std::string_view value) override {
        out_.text("      ").begin(Style::Decoded).name(key).end().text(": '").name(value).text("'").end_line();
    }
    void translation(std::uint16_t language, std::uint16_t code_page) override {
        out_.text("    Translation: language ").hex(language, 4).text(", code page ").decimal(code_page).end_line();
    }

private:
    TextSink& out_;
};

// The heading of one version or manifest resource, and its bytes when they
// lie in the file.
ResourceBytes print_leaf_heading(TextSink& out, const ImageBuffer& image, const RvaMap& map, std::string_view title,
                                 std::uint32_t language, const ResourceDataEntry& data) {
    // The place is found first but only reported at the end of the heading, so even a record whose
    // bytes cannot be reached shows its language, size and RVA.
    const ResourceBytes where = locate_resource_data(image, map, data);
    out.text("  ")
        .styled(Style::Heading, title)
        .text(" (language ")
        .hex(language, 4)
        .text(", ")
        .decimal(data.Size)
        .text(" bytes at RVA ")
        .hex(data.OffsetToData, 8);
    // Each case also closes the parenthesis opened before the language; a new Place needs a case
    // here or the line stays unbalanced.
    switch (where.place) {
        case ResourceBytes::Place::InFile: out.text(")"); break;
        case ResourceBytes::Place::NotInSection: out.text(", not in any section)"); break;
        case ResourceBytes::Place::PastEnd: out.text(", past the end of the file)"); break;
    }
    out.end_line();
    return where;
}

// One object must serve the whole walk over the version records, because previous_ carries what it
// has seen from one leaf to the next.
class VersionLeafPrinter final : public ResourceLeafVisitor {
public:
    VersionLeafPrinter(const ImageBuffer& image, const RvaMap& map, TextSink& out)
        : image_(image), map_(map), out_(out) {}
    void leaf(std::uint32_t language, const ResourceDataEntry& data) override {
        const ResourceBytes where = print_leaf_heading(out_, image_, map_, "Version information", language, data);
        // The heading has already said why there are no bytes. Returning here also means that
        // previous_ is asked only about records that can be read.
        if (!where.bytes) return;
        // Many entries may lead to one record: decoded once, it is not
        // decoded again for the entries that follow.
        if (previous_.same_as_before(data)) {
            out_.text("    (the same record as the one before: not decoded again)").end_line();
            return;
        }
        const std::uint8_t* bytes = resource_bytes(image_, where, data);
        VersionPrinter printer(out_);
        // The status is known only once the strings have been printed, so the notes for a bad
        // record come below whatever could be decoded from it.
        switch (decode_version_info(bytes, data.Size, printer)) {
            case VersionInfoStatus::Decoded: break;
            case VersionInfoStatus::NotVersionInfo: out_.text("    (not a VS_VERSION_INFO record)").end_line(); break;
            case VersionInfoStatus::LengthsLie:
                out_.text("    (a length runs past the record that holds it: the rest is not decoded)").end_line();
                break;
        }
    }

private:
    const ImageBuffer& image_;
    const RvaMap& map_;
    TextSink& out_;
    PreviousRecord previous_;
};

// A manifest is text, shown line by line, each in the inert form.
class ManifestLeafPrinter final : public ResourceLeafVisitor {
public:
    ManifestLeafPrinter(const ImageBuffer& image, const RvaMap& map, TextSink& out)
        : image_(image), map_(map), out_(out) {}
    void leaf(std::uint32_t language, const ResourceDataEntry& data) override {
        const ResourceBytes where = print_leaf_heading(out_, image_, map_, "Manifest", language, data);
        if (!where.bytes) return;
        const std::uint8_t* bytes = resource_bytes(image_, where, data);
        // A view of the file's own bytes, without a copy. It is bounded by the data size, so no
        // terminating zero is needed.
        std::string_view rest(reinterpret_cast<const char*>(bytes), data.Size);
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            // With no newline left, end is npos and substr takes all that remains.
            std::string_view line = rest.substr(0, end);
            // Takes off the carriage return of a CRLF ending, so "a\r\nb" prints as "a" and "b". A
            // carriage return elsewhere in the line stays.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            out_.text("    | ").name(line).end_line();
            // The npos test is what ends the loop on a last line without a newline: npos + 1 wraps
            // to 0, and substr(0) would give the same text for ever. A newline at the very end
            // leaves rest empty and so adds no blank line.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }

private:
    const ImageBuffer& image_;
    const RvaMap& map_;
    TextSink& out_;
};

// These strings are the values of "kind" in the JSON, so changing one changes the output format.
// The "?" is reached only by a value that is none of the enumerators.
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
    TreeWriter(const RvaMap& map, JsonSink& out) : map_(map), out_(out) {}

    // Each key is written with its value, so that a table that cannot be
    // read leaves no key without one when the report stops.
    void begin_directory(const ResourceDirectory& d, unsigned depth) override {
        // A table below the root is written inside the entry that led to it, which entry() has
        // left open for this.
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
    // Closes in the reverse order of opening: the entries array, then the table, then, below the
    // root, the entry. A table at depth 1 thus needs three closings and the root two.
    void end_directory(unsigned depth) override {
        out_.end_array();
        out_.end_object();
        if (depth != 0) out_.end_object();  // the entry that led here
    }

    void entry(const ResourceEntry& e) override {
        out_.begin_object();
        out_.key("kind").text(kind_name(e.kind));
        // Such an entry holds "kind" and nothing else, so a reader should look at that key before
        // the others.
        if (e.kind == ResourceEntry::Kind::TooMany) {
            out_.end_object();
            return;
        }
        out_.key("name");
        // Read with "name_offset", this tells three cases apart: a name with its offset is a
        // readable name, null with an offset is a name outside the sections, and null for both is
        // an entry known by its ID.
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
        // An ID stands for a resource type only at the first level; the same number deeper down is
        // an item or a language, so the name is null there.
        out_.key("type_name").text_or_null(e.depth == 0 && !e.name ? resource_type_name(e.id) : nullptr);
        out_.key("target").uint(e.target);
        if (e.kind == ResourceEntry::Kind::Data) {
            out_.key("data").begin_object();
            out_.key("OffsetToData").uint(e.data.OffsetToData);
            out_.key("file_offset");
            // As in the text form, 0 means that no section holds the RVA; null keeps it from being
            // read as a real offset.
            if (const std::uint32_t offset = map_.to_offset(e.data.OffsetToData); offset != 0) {
                out_.uint(offset);
            } else {
                out_.null();
            }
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
    const RvaMap& map_;
    JsonSink& out_;
};

// The fixed file info and the string tables, in the order of the file.
class VersionWriter final : public VersionInfoVisitor {
public:
    explicit VersionWriter(JsonSink& out) : out_(out) {}
    void fixed_file_info(const FixedFileInfo& f) override {
        // Must be set before any table is opened, or open_tables would write a second "fixed" key
        // with null.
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
    // The decoder gives no sign when a table ends, so the start of the next one closes the one
    // before, and finish() closes the last.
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
    // Left out on purpose: a translation written here could land inside an open string table.
    // TranslationWriter collects them in a pass of its own.
    void translation(std::uint16_t, std::uint16_t) override {}

    // Closes what is open: the fixed info as null where there was none.
    void finish() {
        // To be called once, after the decoding. It opens the tables first, so a record that gave
        // no callbacks still yields "fixed" as null and an empty "string_tables", and the array
        // closed below was surely opened.
        open_tables();
        if (in_table_) out_.end_array().end_object();
        out_.end_array();
    }

private:
    void open_tables() {
        // Both string_table() and finish() call this, and only the first call may write the keys.
        if (tables_open_) return;
        tables_open_ = true;
        if (!fixed_) out_.key("fixed").null();
        out_.key("string_tables").begin_array();
    }
    JsonSink& out_;
    // True once "fixed" has been written.
    bool fixed_ = false;
    // True once the "string_tables" array is open.
    bool tables_open_ = false;
    // True while a table object and its "strings" array are open and still have to be closed.
    bool in_table_ = false;
};

// Writes only the elements: the caller opens the "translations" array before the pass and closes
// it after.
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

// The values of "place" in the JSON. A reader learns from this one why a leaf has no decoded
// content.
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
ResourceBytes write_leaf_location(JsonSink& out, const ImageBuffer& image, const RvaMap& map, std::uint32_t language,
                                  const ResourceDataEntry& data) {
    // Adds members to an object that the caller has already opened, and leaves it open for the
    // rest. The caller must check the returned bytes before decoding.
    const ResourceBytes where = locate_resource_data(image, map, data);
    out.key("language").uint(language);
    out.key("OffsetToData").uint(data.OffsetToData);
    out.key("Size").uint(data.Size);
    out.key("place").text(place_name(where.place));
    return where;
}

class VersionLeafWriter final : public ResourceLeafVisitor {
public:
    VersionLeafWriter(const ImageBuffer& image, const RvaMap& map, JsonSink& out)
        : image_(image), map_(map), out_(out) {}
    void leaf(std::uint32_t language, const ResourceDataEntry& data) override {
        out_.begin_object();
        const ResourceBytes where = write_leaf_location(out_, image_, map_, language, data);
        // The key is written once, and each of the three ways on gives it one value: null when
        // there are no bytes, "same_as_previous" for a repeat, or the decoder's status. In the
        // first two the object ends here, without "fixed", "string_tables" or "translations".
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
        // The second pass writes the fixed info and the strings, the third only the translations.
        // All three read the same bytes, and each uses a visitor that ignores what it has no place
        // for.
        VersionWriter version(out_);
        decode_version_info(bytes, data.Size, version);
        // Has to come before the next key, which would otherwise be written inside an array that
        // is still open.
        version.finish();
        out_.key("translations").begin_array();
        TranslationWriter translations(out_);
        decode_version_info(bytes, data.Size, translations);
        out_.end_array();
        out_.end_object();
    }

private:
    // Takes every callback and does nothing. The overrides are private, but the decoder can still
    // reach them through the base class.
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
    // Lasts from one leaf to the next, so a new writer for each leaf would never find a repeat.
    PreviousRecord previous_;
};

// Writes a manifest as one JSON string, line breaks included, where the text form splits it into
// lines. Repeated records are not looked for, so each entry carries its full text.
class ManifestLeafWriter final : public ResourceLeafVisitor {
public:
    ManifestLeafWriter(const ImageBuffer& image, const RvaMap& map, JsonSink& out)
        : image_(image), map_(map), out_(out) {}
    void leaf(std::uint32_t language, const ResourceDataEntry& data) override {
        out_.begin_object();
        const ResourceBytes where = write_leaf_location(out_, image_, map_, language, data);
        out_.key("text");
        if (where.bytes) {
            const std::uint8_t* bytes = resource_bytes(image_, where, data);
            out_.name(std::string_view(reinterpret_cast<const char*>(bytes), data.Size));
        } else {
            // Null means that the bytes could not be reached, as "place" explains; an empty
            // manifest that lies in the file gives an empty string instead.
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

void resources(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const RvaMap& map = image.map();
    // The walks take the directory's RVA and not its file offset, as they are given the map to
    // translate with. It is fetched early but used only after the heading helper has returned
    // true.
    const std::uint32_t rva = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress;
    if (!print_directory_heading(out, "Resources", image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE))) return;
    TreePrinter tree(map, out);
    walk_resources(file, map, rva, tree);
    // The tree lists versions and manifests only as data entries; the two further walks go back to
    // the root and show their content.
    VersionLeafPrinter versions(file, map, out);
    walk_resources_of_type(file, map, rva, RT_VERSION, versions);
    ManifestLeafPrinter manifests(file, map, out);
    walk_resources_of_type(file, map, rva, RT_MANIFEST, manifests);
}

void resources(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const RvaMap& map = image.map();
    const std::uint32_t rva = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress;
    out.key("resources").begin_object();
    if (write_directory_location(out, image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE))) {
        TreeWriter tree(map, out);
        walk_resources(file, map, rva, tree);
        // Both arrays are opened before their walks, so an image without such resources gets empty
        // arrays and not missing keys.
        out.key("version_info").begin_array();
        VersionLeafWriter versions(file, map, out);
        walk_resources_of_type(file, map, rva, RT_VERSION, versions);
        out.end_array();
        out.key("manifests").begin_array();
        ManifestLeafWriter manifests(file, map, out);
        walk_resources_of_type(file, map, rva, RT_MANIFEST, manifests);
        out.end_array();
    }
    // Closes "resources" in either case; without a usable directory it holds just what
    // write_directory_location wrote.
    out.end_object();
}

}  // namespace quillon
