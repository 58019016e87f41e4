// --all: the resource tree, the version information and the manifest, on
// hand-placed trees: a well-formed one in full, then the trees a hostile
// file builds (loops, shared tables, depth, overlapping tables, targets and
// lengths that lie).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/lab.h"

namespace testpe {
namespace {

// Index of the resource table in the optional header's data directories.
constexpr unsigned resource_slot = 2;
// Offsets inside the tree count from this address, not from the image base: 0x40 in an entry means
// RVA 0x1040.
constexpr std::uint32_t root_rva = 0x1000;
// Set in an entry's first field it marks a string offset instead of an ID; set in the second it
// marks a further table instead of a data entry. The other 31 bits are the offset from the root.
constexpr std::uint32_t directory_bit = 0x80000000u;

// IMAGE_RESOURCE_DIRECTORY at `rva` with its counts; its entries follow.
void put_table(Bytes& data, std::uint32_t rva, std::uint16_t named, std::uint16_t ids) {
    // The header is 16 bytes. The 12 before the counts are not written, and the reports expect
    // them as zero Characteristics, TimeDateStamp and Version.
    data.put_u16(at(rva) + 12, named);
    data.put_u16(at(rva) + 14, ids);
}
// Entry `index` of the table at `rva`: Name (an ID, or an offset with the
// top bit), OffsetToData (a data entry, or a table with the top bit).
void put_entry(Bytes& data, std::uint32_t table_rva, unsigned index, std::uint32_t name, std::uint32_t target) {
    // Entries are 8 bytes each, right after the 16-byte header: entry 2 of the table at 0x1000 has
    // its name at 0x1020 and its target at 0x1024. Nothing here checks the index against the
    // counts given to put_table, so the caller keeps the two in step, with named entries first.
    data.put_u32(at(table_rva) + 16 + 8 * index, name);
    data.put_u32(at(table_rva) + 20 + 8 * index, target);
}
// IMAGE_RESOURCE_DATA_ENTRY at `rva`.
void put_data_entry(Bytes& data, std::uint32_t rva, std::uint32_t data_rva, std::uint32_t size,
                    std::uint32_t code_page) {
    // Unlike the targets in table entries, this address is a full RVA, not an offset from the
    // root. The fourth field, at 12, is left alone.
    data.put_u32(at(rva), data_rva);
    data.put_u32(at(rva) + 4, size);
    data.put_u32(at(rva) + 8, code_page);
}
// Writes no terminator; callers that need one reserve the space for it. The cast to unsigned char
// stops a byte above 0x7f from being sign-extended into a wrong unit where char is signed.
void put_utf16(Bytes& data, std::size_t offset, const std::string& ascii) {
    for (std::size_t i = 0; i < ascii.size(); ++i) data.put_u16(offset + 2 * i, static_cast<unsigned char>(ascii[i]));
}
// IMAGE_RESOURCE_DIR_STRING_U: a count of UTF-16 units, then the units.
void put_name(Bytes& data, std::uint32_t rva, const std::string& ascii) {
    // The count is in units, not bytes, and there is no NUL: "LOGO" is stored as 4 followed by 8
    // bytes, 10 in all.
    data.put_u16(at(rva), static_cast<std::uint16_t>(ascii.size()));
    put_utf16(data, at(rva) + 2, ascii);
}

// One node of a version resource: wLength, wValueLength, wType, the key with
// its NUL, padding to 32 bits, the value, padding, the children.
std::vector<std::uint8_t> version_node(const std::string& key, const std::vector<std::uint8_t>& value,
                                       std::uint16_t value_length, std::uint16_t type,
                                       const std::vector<std::vector<std::uint8_t>>& children) {
    Bytes node;
    node.resize(6);
    // The length comes from the caller because its unit depends on the type: bytes for binary
    // values such as the 52 of the fixed information, UTF-16 units for text.
    node.put_u16(2, value_length);
    node.put_u16(4, type);
    node.resize(6 + 2 * (key.size() + 1));
    put_utf16(node, 6, key);
    // Rounds up to a multiple of 4. "VS_VERSION_INFO" ends at 6 + 2 * 16 = 38, so its value starts
    // at 40; "StringFileInfo" ends at 36 and needs no padding.
    node.resize((node.size() + 3) & ~std::size_t{3});
    const std::size_t value_at = node.size();
    node.resize(value_at + value.size());
    node.put_bytes(value_at, value);
    for (const auto& child : children) {
        // Padding goes in front of a child, never after it, so a child's own length leaves out the
        // bytes that align its sibling, and no node ends in padding added for a child.
        node.resize((node.size() + 3) & ~std::size_t{3});
        const std::size_t child_at = node.size();
        node.resize(child_at + child.size());
        node.put_bytes(child_at, child);
    }
    // Written last because the length covers the key, the value and all children, whose sizes are
    // known only now. It has 16 bits, so a node must stay below 64 KiB.
    node.put_u16(0, static_cast<std::uint16_t>(node.size()));
    return node.data();
}
std::vector<std::uint8_t> utf16_value(const std::string& ascii) {
    Bytes value;
    value.resize(2 * (ascii.size() + 1));
    put_utf16(value, 0, ascii);
    return value.data();
}
std::vector<std::uint8_t> version_resource() {
    Bytes fixed;
    fixed.resize(52);
    const std::uint32_t fields[] = {0xfeef04bd, 0x10000, 0x10002, 0x30004, 0x10002, 0, 0x3f, 0x3, 0x40004, 2, 0, 0, 0};
    for (std::size_t i = 0; i < 13; ++i) fixed.put_u32(4 * i, fields[i]);
    const auto string = [](const std::string& key, const std::string& value) {
        return version_node(key, utf16_value(value), static_cast<std::uint16_t>(value.size() + 1), 1, {});
    };
    Bytes translation;
    translation.resize(8);
    // The low half is the language and the high half the code page: 0x0409 with 0x04b0, which is
    // 1200, then 0x0407 with 0x04e4, which is 1252.
    translation.put_u32(0, 0x04b00409);
    translation.put_u32(4, 0x04e40407);
    // StringFileInfo has to stay the first child: the test with lying lengths computes its
    // position from the root's key and fixed information alone.
    return version_node(
        "VS_VERSION_INFO", fixed.data(), 52, 0,
        {version_node("StringFileInfo", {}, 0, 1,
                      {version_node("040904b0", {}, 0, 1,
                                    {string("CompanyName", "Lab\x1b"), string("FileVersion", "1.2.3.4")})}),
         version_node("VarFileInfo", {}, 0, 1, {version_node("Translation", translation.data(), 8, 0, {})})});
}

// The levels are type, name and language, each in its own table, with the data entries from 0x1200
// and the contents from 0x1400. The root with three entries takes 0x28 bytes, so it ends before
// the table at 0x1040. File offsets in the expected text are the RVA less 0xc00: 0x1400 is at
// 0x800.
TEST(Resources, ATreeWithVersionInformationAManifestAndNames) {
    Lab l;
    l.directories = {{resource_slot, root_rva}};
    Bytes& d = l.data;
    // Root: one named type, then VERSION and MANIFEST.
    put_table(d, 0x1000, 1, 2);
    put_entry(d, 0x1000, 0, directory_bit | 0x300, directory_bit | 0x040);
    put_entry(d, 0x1000, 1, 16, directory_bit | 0x080);
    put_entry(d, 0x1000, 2, 24, directory_bit | 0x0c0);
    put_name(d, 0x1300, "PNG");
    put_name(d, 0x1310, "LOGO");
    put_table(d, 0x1040, 1, 0);
    put_entry(d, 0x1040, 0, directory_bit | 0x310, directory_bit | 0x060);
    put_table(d, 0x1060, 0, 1);
    put_entry(d, 0x1060, 0, 0x409, 0x200);
    put_table(d, 0x1080, 0, 1);
    put_entry(d, 0x1080, 0, 1, directory_bit | 0x0a0);
    put_table(d, 0x10a0, 0, 1);
    put_entry(d, 0x10a0, 0, 0x409, 0x210);
    put_table(d, 0x10c0, 0, 1);
    put_entry(d, 0x10c0, 0, 1, directory_bit | 0x0e0);
    put_table(d, 0x10e0, 0, 1);
    put_entry(d, 0x10e0, 0, 0, 0x220);
    put_data_entry(d, 0x1200, 0x1400, 4, 0);
    const std::vector<std::uint8_t> version = version_resource();
    put_data_entry(d, 0x1210, 0x1500, static_cast<std::uint32_t>(version.size()), 0);
    d.put_bytes(at(0x1500), version);
    // Mixes both line endings with a control byte and has no final newline. The report must split
    // at each ending without showing the carriage return, escape the ESC and still print the last
    // line.
    const std::string manifest = "<a>\r\n  <b/>\x1b\n</a>";
    put_data_entry(d, 0x1220, 0x1800, static_cast<std::uint32_t>(manifest.size()), 65001);
    d.put_bytes(at(0x1800), manifest);

    const Tail t = tail_of(l.build(), "Resources");
    EXPECT_EQ(t.text,
              "Resources\n"
              "  root table: Characteristics 0x00000000, TimeDateStamp 0x00000000, Version 0.0, 1 named and 2 ID "
              "entries\n"
              "  'PNG'\n"
              "    'LOGO'\n"
              "      language 0x0409: data RVA 0x00001400 (offset 0x00000800), Size 0x00000004, CodePage 0\n"
              "  VERSION (16)\n"
              "    ID 1\n"
              "      language 0x0409: data RVA 0x00001500 (offset 0x00000900), Size 0x" +
                  hex(version.size(), 8) +
                  ", CodePage 0\n"
                  "  MANIFEST (24)\n"
                  "    ID 1\n"
                  "      language 0x0000: data RVA 0x00001800 (offset 0x00000c00), Size 0x" +
                  hex(manifest.size(), 8) +
                  ", CodePage 65001\n"
                  "  Version information (language 0x0409, " +
                  std::to_string(version.size()) +
                  " bytes at RVA 0x00001500)\n"
                  "    FileVersion 1.2.3.4, ProductVersion 1.2.0.0\n"
                  "    FileFlags 0x00000003 (DEBUG, PRERELEASE), FileFlagsMask 0x0000003f\n"
                  "    FileOS 0x00040004 (NT_WINDOWS32), FileType 0x00000002 (DLL), FileSubtype 0x00000000, FileDate "
                  "0x0000000000000000\n"
                  "    StringFileInfo '040904b0'\n"
                  "      CompanyName: 'Lab\\x1b'\n"
                  "      FileVersion: '1.2.3.4'\n"
                  "    Translation: language 0x0409, code page 1200\n"
                  "    Translation: language 0x0407, code page 1252\n"
                  "  Manifest (language 0x0000, " +
                  std::to_string(manifest.size()) +
                  " bytes at RVA 0x00001800)\n"
                  "    | <a>\n"
                  "    |   <b/>\\x1b\n"
                  "    | </a>\n" +
                  absent_blocks_from("CLR header"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
}

// The resource block alone: from its heading to the next block's.
std::string resource_block(const std::string& tail) { return tail.substr(0, tail.find("CLR header")); }

// None of these trees is an error for the program: the odd entry gets a note in its own line, its
// siblings are still shown and the status stays 0.
TEST(Resources, HostileTreesAreWalkedOnceAndBounded) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> build;
        std::string expected;
    };
    const std::string root_line = "  root table: Characteristics 0x00000000, TimeDateStamp 0x00000000, Version 0.0, ";
    const Case cases[] = {
        {"an entry that leads back to its own table",
         [](Bytes& d) {
             // Offset 0 is the root itself, so following the entry would never end.
             put_table(d, 0x1000, 0, 1);
             put_entry(d, 0x1000, 0, 3, directory_bit | 0);
         },
         "Resources\n" + root_line +
             "0 named and 1 ID entries\n"
             "  ICON (3): table at offset 0x00000000 is one of its own parents (not followed)\n"},
        {"two entries sharing one table, and a target in no section",
         [](Bytes& d) {
             // Types 10 and 11 lead to the same table. The first visit prints it and the second
             // just refers back, which keeps the output from multiplying. The third target lacks
             // the top bit, so it is a data entry, at an offset outside the sections.
             put_table(d, 0x1000, 0, 3);
             put_entry(d, 0x1000, 0, 10, directory_bit | 0x40);
             put_entry(d, 0x1000, 1, 11, directory_bit | 0x40);
             put_entry(d, 0x1000, 2, 12, 0x7fff0000);
             put_table(d, 0x1040, 0, 1);
             put_entry(d, 0x1040, 0, 7, 0x80);
             put_data_entry(d, 0x1080, 0x1100, 1, 0);
         },
         "Resources\n" + root_line +
             "0 named and 3 ID entries\n"
             "  RCDATA (10)\n"
             "    ID 7: data RVA 0x00001100 (offset 0x00000500), Size 0x00000001, CodePage 0\n"
             "  MESSAGETABLE (11): table at offset 0x00000040 again (shown above)\n"
             "  GROUP_CURSOR (12): target at offset 0x7fff0000 (not in any section)\n"},
        {"a data entry whose bytes lie in no section: no offset to cut them at",
         [](Bytes& d) {
             // The data entry itself can be read, so its fields are shown; only the file offset is
             // missing. It also hangs directly under the type, with no name or language level.
             put_table(d, 0x1000, 0, 1);
             put_entry(d, 0x1000, 0, 10, 0x40);
             put_data_entry(d, 0x1040, 0x7fff0000, 1, 0);
         },
         "Resources\n" + root_line +
             "0 named and 1 ID entries\n"
             "  RCDATA (10): data RVA 0x7fff0000 (in no section), Size 0x00000001, CodePage 0\n"},
        {"a named entry whose string lies in no section",
         [](Bytes& d) {
             // A name that cannot be read does not stop the walk: its offset stands in for it and
             // the entry's target is still followed.
             put_table(d, 0x1000, 1, 0);
             put_entry(d, 0x1000, 0, directory_bit | 0x7fff0000, 0x40);
             put_data_entry(d, 0x1040, 0x1100, 1, 0);
         },
         "Resources\n" + root_line +
             "1 named and 0 ID entries\n"
             "  name at RVA offset 0x7fff0000 (not in any section): data RVA 0x00001100 (offset 0x00000500), Size "
             "0x00000001, CodePage "
             "0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lab l;
        l.directories = {{resource_slot, root_rva}};
        c.build(l.data);
        const Tail t = tail_of(l.build(), "Resources");
        EXPECT_EQ(resource_block(t.text), c.expected);
        EXPECT_EQ(t.status, 0);
    }
}

TEST(Resources, AChainDeeperThanTheLimitIsCutThere) {
    // Table k at 0x20 * k leads to table k + 1.
    Lab l;
    // A table with one entry takes 24 bytes, so steps of 0x20 keep the tables apart and no other
    // rule can end the walk first.
    l.directories = {{resource_slot, root_rva}};
    for (std::uint32_t k = 0; k < 20; ++k) {
        put_table(l.data, root_rva + 0x20 * k, 0, 1);
        put_entry(l.data, root_rva + 0x20 * k, 0, k, directory_bit | (0x20 * (k + 1)));
    }
    // The first three levels have labels of their own: type, ID and language. From the fourth on,
    // each entry is a plain ID again.
    std::string expected =
        "Resources\n  root table: Characteristics 0x00000000, TimeDateStamp 0x00000000, "
        "Version 0.0, 0 named and 1 ID entries\n  type 0\n    ID 1\n      language 0x0002\n";
    // Level k is indented by 2 * k + 2 spaces, from 8 at k = 3 to 32 at k = 15. That last entry
    // leads to table 16, at 0x20 * 16 = 0x200, which is the first one not followed.
    for (unsigned k = 3; k < 15; ++k) expected += std::string(2 * k + 2, ' ') + "ID " + std::to_string(k) + "\n";
    expected += std::string(32, ' ') + "ID 15: table at offset 0x00000200 deeper than 16 levels (not followed)\n";
    EXPECT_EQ(resource_block(tail_of(l.build(), "Resources").text), expected);
}

TEST(Resources, OverlappingTablesStopAtTheEntriesTheFileHasRoomFor) {
    // The root's one entry is table A's first 8 bytes and leads to A; A's
    // second entry is table B's header, whose count of 400 named entries is
    // A's second entry's target. Every entry of A and B is a data entry, but
    // they overlap: more entries than the file has room for apart.
    Lab l;
    l.directories = {{resource_slot, root_rva}};
    Bytes& d = l.data;
    put_table(d, 0x1000, 0, 1);
    put_entry(d, 0x1000, 0, 10, directory_bit | 0x10);  // A at 0x10: its Characteristics and TimeDateStamp
    put_table(d, 0x1010, 0, 450);
    put_entry(d, 0x1010, 0, 1, directory_bit | 0x20);  // B at 0x20
    put_entry(d, 0x1010, 1, 2, 0x190);                 // B's counts: 400 named, 0 ID
    // These entries serve twice: B's header covers A's first two entries, so B's 400 entries are
    // A's entries 2 to 401. Counted apart, the tree has 1 + 450 + 400 = 851 entries.
    for (unsigned i = 2; i < 450; ++i) put_entry(d, 0x1010, i, i, 0x190);
    // Comes after the loop because offset 0x190 lies inside A: it overwrites entry 46 and the name
    // of entry 47. Both targets still lack the top bit, so they remain data entries.
    put_data_entry(d, 0x1190, 0x1100, 1, 0);
    const std::vector<std::uint8_t> file = l.build();
    const Tail t = tail_of(file, "Resources");
    const std::string block = resource_block(t.text);
    // The entry limit is the file's size / 8: the root's entry, A's first,
    // then as many data entries as are left.
    std::size_t data_lines = 0;
    for (std::size_t p = block.find(": data RVA"); p != std::string::npos; p = block.find(": data RVA", p + 1))
        ++data_lines;
    // The two subtracted entries are the ones that lead to tables, the root's and A's first; they
    // use up the limit but print no data line.
    EXPECT_EQ(data_lines, file.size() / 8 - 2);
    EXPECT_NE(block.find("\n    (more entries than the file has room for: the walk stops here)\n"), std::string::npos)
        << block.substr(block.size() > 400 ? block.size() - 400 : 0);
    EXPECT_EQ(t.status, 0);
}

TEST(Resources, VersionInformationWhoseLengthsLie) {
    Lab l;
    l.directories = {{resource_slot, root_rva}};
    Bytes& d = l.data;
    put_table(d, 0x1000, 0, 1);
    put_entry(d, 0x1000, 0, 16, directory_bit | 0x20);
    put_table(d, 0x1020, 0, 1);
    put_entry(d, 0x1020, 0, 1, directory_bit | 0x40);
    put_table(d, 0x1040, 0, 1);
    put_entry(d, 0x1040, 0, 0x409, 0x60);
    // The tree and the data entry's size are correct; just one length inside the version record is
    // changed.
    std::vector<std::uint8_t> version = version_resource();
    // The StringFileInfo node (after the root's key and fixed info) claims
    // more than its parent holds.
    const std::size_t string_file_info = 6 + 2 * 16 + 2 + 52;
    // Sets the 16-bit length, low byte first, to 0x7fff. The node starts at 6 + 32 + 2 + 52 = 92:
    // header, key with its NUL, padding and fixed information.
    version[string_file_info] = 0xff;
    version[string_file_info + 1] = 0x7f;
    put_data_entry(d, 0x1060, 0x1100, static_cast<std::uint32_t>(version.size()), 0);
    d.put_bytes(at(0x1100), version);
    // The tail starts at the version heading, which leaves the tree out. The fixed information
    // comes before the bad node and is still shown; the strings and the translations behind it are
    // given up together.
    const std::string block = resource_block(tail_of(l.build(), "Version information").text);
    EXPECT_EQ(block, "Version information (language 0x0409, " + std::to_string(version.size()) +
                         " bytes at RVA 0x00001100)\n"
                         "    FileVersion 1.2.3.4, ProductVersion 1.2.0.0\n"
                         "    FileFlags 0x00000003 (DEBUG, PRERELEASE), FileFlagsMask 0x0000003f\n"
                         "    FileOS 0x00040004 (NT_WINDOWS32), FileType 0x00000002 (DLL), FileSubtype 0x00000000, "
                         "FileDate 0x0000000000000000\n"
                         "    (a length runs past the record that holds it: the rest is not decoded)\n");
}

}  // namespace
}  // namespace testpe
