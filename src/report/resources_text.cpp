/*
 * Prints the resource directory as indented text: a heading, one line per tree entry, then each
 * version record and each manifest under a heading of its own. Three walks from the same address
 * feed three visitors, which print as they are called and share nothing but the sink, the image
 * and the map. Nesting shows only through the indent taken from an entry's depth, so no table
 * needs closing. For a version leaf, a further visitor prints the fields while the record is being
 * decoded, and the outcome of the decoding is reported after them.
 */
#include <string>

#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/resources.h"
#include "pe/version_info.h"
#include "report/directory_heading.h"
#include "report/format_names.h"
#include "report/resource_blocks.h"
#include "report/stages.h"

namespace quillon {
namespace {

// Two spaces per level on top of a margin of two: depth 0 gives 2 spaces, depth 1 gives 4 and
// depth 2 gives 6.
void indent(TextSink& out, unsigned depth) { out.text(std::string(2 * depth + 2, ' ')); }

// How an entry is named at its level: the type by name at the first, the
// language in hex at the third, a name in quotes wherever it has one.
void print_label(TextSink& out, const ResourceEntry& entry) {
    // Tested before the name itself, so that a name lying in no section is shown by its offset and
    // its text is not used.
    if (entry.name_not_in_section) {
        out.text("name at RVA offset ").hex(entry.name_offset, 8).text(" (not in any section)");
    } else if (entry.name) {
        out.text("'").begin(Style::Decoded).name(*entry.name).end().text("'");
    } else if (entry.depth == 0) {
        // Null for an ID that has no type name, which then shows as a bare number.
        const char* type = resource_type_name(entry.id);
        if (type) {
            out.styled(Style::Decoded, type).text(" (").decimal(entry.id).text(")");
        } else {
            out.text("type ").decimal(entry.id);
        }
    } else if (entry.depth == 2) {
        // Language IDs are usually read in hex: 1033 shows with the digits 0409. At the second
        // level, or below the third, an ID is printed in decimal.
        out.text("language ").hex(entry.id, 4);
    } else {
        out.text("ID ").decimal(entry.id);
    }
}

class TreePrinter final : public ResourceVisitor {
public:
    explicit TreePrinter(TextSink& out) : out_(out) {}

    // Only the root table gets a line. A nested table is announced by the entry that leads to it,
    // and its own header fields are not printed.
    void begin_directory(const ResourceDirectory& d, unsigned depth) override {
        if (depth != 0) return;
        out_.text("  root table: Characteristics ").hex(d.Characteristics, 8).text(", TimeDateStamp ")
            .hex(d.TimeDateStamp, 8).text(", Version ").decimal(d.MajorVersion).text(".").decimal(d.MinorVersion)
            .text(", ").decimal(d.NumberOfNamedEntries).text(" named and ").decimal(d.NumberOfIdEntries)
            .text(" ID entries").end_line();
    }
    void end_directory(unsigned) override {}

    void entry(const ResourceEntry& e) override {
        indent(out_, e.depth);
        // Returns before the label, since this kind marks where the walk stopped and has no name
        // or ID to show.
        if (e.kind == ResourceEntry::Kind::TooMany) {
            out_.text("(more entries than the file has room for: the walk stops here)").end_line();
            return;
        }
        print_label(out_, e);
        switch (e.kind) {
            case ResourceEntry::Kind::Data:
                out_.text(": data RVA ").hex(e.data.OffsetToData, 8).text(", Size ").hex(e.data.Size, 8)
                    .text(", CodePage ").decimal(e.data.CodePage);
                break;
            // The label alone is enough: the entries of the table follow on their own lines, one
            // level deeper.
            case ResourceEntry::Kind::Directory: break;
            case ResourceEntry::Kind::Loop:
                out_.text(": table at offset ").hex(e.target, 8).text(" is one of its own parents (not followed)");
                break;
            case ResourceEntry::Kind::Repeat:
                out_.text(": table at offset ").hex(e.target, 8).text(" again (shown above)");
                break;
            case ResourceEntry::Kind::TooDeep:
                out_.text(": table at offset ").hex(e.target, 8).text(" deeper than ")
                    .decimal(resource_depth_limit).text(" levels (not followed)");
                break;
            case ResourceEntry::Kind::NotInSection:
                out_.text(": target at offset ").hex(e.target, 8).text(" (not in any section)");
                break;
            // Already handled above; the case stays so that the switch names every kind and a
            // compiler can warn when one is added.
            case ResourceEntry::Kind::TooMany: break;
        }
        out_.end_line();
    }

private:
    TextSink& out_;
};

// Keeps no state between callbacks: each one prints whole lines, in the order in which the decoder
// calls. That is why a single pass is enough here, with the translations among the rest.
class VersionPrinter final : public VersionInfoVisitor {
public:
    explicit VersionPrinter(TextSink& out) : out_(out) {}
    void fixed_file_info(const FixedFileInfo& f) override {
        out_.text("    FileVersion ").styled(Style::Decoded, version_text(f.dwFileVersionMS, f.dwFileVersionLS))
            .text(", ProductVersion ").styled(Style::Decoded, version_text(f.dwProductVersionMS, f.dwProductVersionLS))
            .end_line();
        out_.text("    FileFlags ").hex(f.dwFileFlags, 8);
        // May be empty, and then the parentheses are left out as well. The names come from the
        // flags as stored; the mask is printed apart and not applied.
        const std::vector<std::string> flags = file_flags_names(f.dwFileFlags);
        if (!flags.empty()) out_.text(" (").styled(Style::Decoded, joined(flags)).text(")");
        out_.text(", FileFlagsMask ").hex(f.dwFileFlagsMask, 8).end_line();
        // Both lookups yield null for a value without a name. The text then says unknown, next to
        // the raw number.
        const char* os = file_os_name(f.dwFileOS);
        const char* type = file_type_name(f.dwFileType);
        // The date comes in two halves, joined into 16 hex digits: MS 1 and LS 2 give
        // 0000000100000002. The high half is widened before the shift, because shifting a 32-bit
        // value by 32 is undefined.
        out_.text("    FileOS ").hex(f.dwFileOS, 8).text(" (").text(os ? os : "unknown").text("), FileType ")
            .hex(f.dwFileType, 8).text(" (").text(type ? type : "unknown").text("), FileSubtype ")
            .hex(f.dwFileSubtype, 8).text(", FileDate ").hex(std::uint64_t{f.dwFileDateMS} << 32 | f.dwFileDateLS, 16).end_line();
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
ResourceBytes print_leaf_heading(TextSink& out, const ImageBuffer& image, const RvaMap& map,
                                       std::string_view title, std::uint32_t language, const ResourceDataEntry& data) {
    const ResourceBytes where = locate_resource_data(image, map, data);
    out.text("  ").styled(Style::Heading, title).text(" (language ").hex(language, 4).text(", ")
        .decimal(data.Size).text(" bytes at RVA ").hex(data.OffsetToData, 8);
    // The parenthesis opened above is still open here, and each case has to close it, with the
    // reason first when the bytes cannot be shown.
    switch (where.place) {
        case ResourceBytes::Place::InFile: out.text(")"); break;
        case ResourceBytes::Place::NotInSection: out.text(", not in any section)"); break;
        case ResourceBytes::Place::PastEnd: out.text(", past the end of the file)"); break;
    }
    out.end_line();
    return where;
}

// Prints a heading for each version leaf, then its record if the bytes are in the file. One
// instance has to serve the whole walk, since previous_ links a leaf to those before it.
class VersionLeaves final : public ResourceLeafVisitor {
public:
    VersionLeaves(const ImageBuffer& image, const RvaMap& map, TextSink& out) : image_(image), map_(map), out_(out) {}
    void leaf(std::uint32_t language, const ResourceDataEntry& data) override {
        const ResourceBytes where = print_leaf_heading(out_, image_, map_, "Version information", language, data);
        // The heading has already said why there are no bytes. Leaving here also keeps such a leaf
        // away from previous_.
        if (!where.bytes) return;
        // Many entries may lead to one record: decoded once, it is not
        // decoded again for the entries that follow.
        if (previous_.same_as_before(data)) {
            out_.text("    (the same record as the one before: not decoded again)").end_line();
            return;
        }
        const std::uint8_t* bytes = resource_bytes(image_, where, data);
        VersionPrinter printer(out_);
        // The printer writes during this call, so the status is known only once the lines are out.
        // A message about a bad length therefore stands below the fields that were decoded before
        // it.
        switch (decode_version_info(bytes, data.Size, printer)) {
            case VersionInfoStatus::Decoded: break;
            case VersionInfoStatus::NotVersionInfo:
                out_.text("    (not a VS_VERSION_INFO record)").end_line();
                break;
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
class ManifestLeaves final : public ResourceLeafVisitor {
public:
    ManifestLeaves(const ImageBuffer& image, const RvaMap& map, TextSink& out) : image_(image), map_(map), out_(out) {}
    void leaf(std::uint32_t language, const ResourceDataEntry& data) override {
        const ResourceBytes where = print_leaf_heading(out_, image_, map_, "Manifest", language, data);
        if (!where.bytes) return;
        const std::uint8_t* bytes = resource_bytes(image_, where, data);
        // The length comes from Size, so the text needs no terminating zero. An empty manifest
        // skips the loop and shows its heading alone.
        std::string_view rest(reinterpret_cast<const char*>(bytes), data.Size);
        while (!rest.empty()) {
            // For "a\r\nb" the first round finds the break at 2, cuts the line to "a" and leaves
            // "b"; the second finds none and takes the rest. A blank line in the middle is still
            // printed, but a final line break adds no empty line.
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            out_.text("    | ").name(line).end_line();
            // The test for npos is needed: npos + 1 wraps to 0, so substr would give back the same
            // text and the loop would not end.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }

private:
    const ImageBuffer& image_;
    const RvaMap& map_;
    TextSink& out_;
};

}  // namespace

void print_resources(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header, TextSink& out) {
    const std::uint32_t rva = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress;
    // When this yields false, only what the heading call printed is shown and no walk is made.
    if (!print_directory_heading(out, "Resources", locate_directory(map, rva))) return;
    TreePrinter tree(out);
    walk_resources(image, map, rva, tree);
    // Comes after the tree, so the records and manifests follow the full list of entries that lead
    // to them. With no leaf of a type, nothing is printed for it.
    VersionLeaves versions(image, map, out);
    walk_resources_of_type(image, map, rva, RT_VERSION, versions);
    ManifestLeaves manifests(image, map, out);
    walk_resources_of_type(image, map, rva, RT_MANIFEST, manifests);
}

}  // namespace quillon
