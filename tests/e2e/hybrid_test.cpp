// --all and --json on the hand-placed ARM64X image: the load configuration's
// hybrid metadata, code map and dynamic value relocations in full, the
// machine named by the view it is, and each table that lies outside the
// file or in no section.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <functional>
#include <string>

#include "e2e/expect.h"
#include "e2e/lab.h"
#include "support/hybrid_image.h"
#include "support/run_process.h"

namespace testpe {
namespace {

using namespace hybrid;

// Gives the place of a 32-bit field of the metadata record inside the .rdata bytes, ready for
// `h.rdata.put_u32`. The index counts from 0 in the order of the expected text: 0 is Version, 1 is
// CodeMap and 13 is RedirectionMetadataCount, which lies 52 bytes into the record.
constexpr std::size_t metadata_field(unsigned index) { return metadata_rva - rdata_rva + 4 * index; }

// The --all text from the hybrid machine's line on.
const std::string hybrid_tail =
    "  Hybrid machine                          : ARM64X (the ARM64 view of a hybrid image)\n"
    "  Hybrid metadata (RVA 0x00002200, 23 fields of its version in the file)\n"
    "    Version                               : 0x00000002\n"
    "    CodeMap                               : 0x00002300\n"
    "    CodeMapCount                          : 0x00000003\n"
    "    CodeRangesToEntryPoints               : 0x00002340\n"
    "    RedirectionMetadata                   : 0x00002380\n"
    "    __os_arm64x_dispatch_call_no_redirect : 0x00002700\n"
    "    __os_arm64x_dispatch_ret              : 0x00002708\n"
    "    __os_arm64x_dispatch_call             : 0x00002710\n"
    "    __os_arm64x_dispatch_icall            : 0x00002718\n"
    "    __os_arm64x_dispatch_icall_cfg        : 0x00002720\n"
    "    AlternateEntryPoint                   : 0x00001100\n"
    "    AuxiliaryIAT                          : 0x00002500\n"
    "    CodeRangesToEntryPointsCount          : 0x00000002\n"
    "    RedirectionMetadataCount              : 0x00000002\n"
    "    GetX64InformationFunctionPointer      : 0x00002728\n"
    "    SetX64InformationFunctionPointer      : 0x00002730\n"
    "    ExtraRFETable                         : 0x00000000\n"
    "    ExtraRFETableSize                     : 0x00000000\n"
    "    __os_arm64x_dispatch_fptr             : 0x00002738\n"
    "    AuxiliaryIATCopy                      : 0x00002600\n"
    "    AuxiliaryDelayloadIAT                 : 0x00002540\n"
    "    AuxiliaryDelayloadIATCopy             : 0x00002640\n"
    "    HybridImageInfoBitfield               : 0x00000001\n"
    "    Code map, ranges (3)\n"
    "      0x00001000 - 0x00001030 ARM64\n"
    "      0x00001030 - 0x00001070 ARM64EC\n"
    "      0x00001080 - 0x000010d0 AMD64\n"
    "    Code ranges to entry points (2)\n"
    "      0x00001030 - 0x00001070 -> 0x00001030\n"
    "      0x00001080 - 0x000010d0 -> 0x00001100\n"
    "    Redirection metadata (2)\n"
    "      0x00001030 -> 0x00001080\n"
    "      0x00001040 -> 0x00001090\n"
    "  Dynamic value relocations (RVA 0x00002400): version 1, 76 bytes of entries\n"
    "    ARM64X: 36 bytes of fixups\n"
    "      page 0x00000000, 36 bytes\n"
    "        0x00000084 VALUE 2 bytes: 0x8664\n"
    "        0x000000d0 ZEROFILL 4 bytes\n"
    "        0x000000f0 DELTA 4 bytes: -0x10 (8 x 2)\n"
    "        0x00000100 VALUE 8 bytes: 0x0000000180002000\n"
    "        0x00000108 DELTA 4 bytes: +0x40 (4 x 16)\n"
    "        0x00000110 ZEROFILL 8 bytes\n"
    "    GUARD_IMPORT_CONTROL_TRANSFER: 16 bytes of fixups\n"
    "      page 0x00001000, 16 bytes: 2 fixups\n" +
    absent_blocks_from("Base relocations");

// Cuts at the first "  Dynamic value", so this piece and `from_dynamic_relocations` join up to
// exactly `hybrid_tail`. Rewording that heading in the tail means changing both searches: without
// a match this one would return the whole tail.
std::string before_dynamic_relocations() { return hybrid_tail.substr(0, hybrid_tail.find("  Dynamic value")); }
// Without a match `find` gives npos, and `substr` then throws std::out_of_range instead of
// returning an empty string.
std::string from_dynamic_relocations() { return hybrid_tail.substr(hybrid_tail.find("  Dynamic value")); }

// Takes the text by value, so `hybrid_tail` itself stays as it is and calls can be nested to make
// several edits. Only the first occurrence changes, so `from` must be long enough to pick out the
// right line.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // A stale `from` must not pass unnoticed: returning the text unedited could hide it, while
    // this sentence differs from the report and shows in the failure which text was not found.
    if (at == std::string::npos) return "(no \"" + from + "\" in the expected text)";
    return text.replace(at, from.size(), to);
}

// The hybrid image changed by `change` before it is built.
std::vector<std::uint8_t> hybrid_image(const std::function<void(HybridImage&)>& change = [](HybridImage&) {}) {
    // A fresh image for every call, so that one case's change cannot leak into the next. The
    // change has to come before `build`, which turns the edited headers and section data into the
    // bytes of the file.
    HybridImage image;
    change(image);
    return image.build();
}

// The sizes in the expected text add up. The two relocation entries take 12 + 36 and 12 + 16
// bytes, 76 in all. The ARM64X block is an 8-byte header, fixups of 4, 2, 4, 10, 4 and 2 bytes,
// and 2 bytes of padding: 36.
TEST(HybridImages, TheArm64xViewInFull) {
    const Tail t = tail_of(hybrid_image(), "  Hybrid machine");
    EXPECT_EQ(t.text, hybrid_tail);
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
}

// Looks for single lines instead of comparing the whole tail. The uncoloured parts count too: the
// minus sign of the DELTA, the byte counts and the product in brackets must stay outside the
// coloured spans.
TEST(HybridImages, InColourTheValuesAreNumbersAndTheNamesDecoded) {
    const RunResult r = run_quillon({"--all", "--color", "always", write_temp_file("hybrid.dll", hybrid_image())});
    EXPECT_EQ(r.status, 0);
    for (const char* line : {
             "  Hybrid machine                          : {G}ARM64X (the ARM64 view of a hybrid image){R}\n",
             "    AlternateEntryPoint                   : {C}0x00001100{R}\n",
             "      {C}0x00001030{R} - {C}0x00001070{R} {G}ARM64EC{R}\n",
             "        {C}0x000000f0{R} {G}DELTA{R} 4 bytes: -{C}0x10{R} (8 x 2)\n",
             "    {G}GUARD_IMPORT_CONTROL_TRANSFER{R}: 16 bytes of fixups\n",
         }) {
        // `render` is given the line with its {G}, {C} and {R} marks, and a failure prints the
        // marked form, which is easier to read than escape sequences.
        EXPECT_NE(r.out.find(render(line, true)), std::string::npos) << line;
    }
}

// Both the header's Machine and the metadata pointer decide the name. 0xaa64 and 0x8664 count as
// hybrid only with a pointer, while 0xa64e is named without one.
TEST(HybridImages, TheMachineIsNamedByTheViewItIs) {
    // The last field line of the record, used as the marker because the cases without a hybrid
    // machine have no such line to search for. Whatever is printed next then starts at
    // `after_fields.size()`.
    const std::string after_fields = "  GuardMemcpyFunctionPointer              : 0x0000000000000000\n";
    struct Case {
        std::uint16_t machine;
        bool metadata;
        std::string next_line;  // the line after the record's fields
    } cases[] = {
        {0xaa64, true, "  Hybrid machine                          : ARM64X (the ARM64 view of a hybrid image)\n"},
        {0x8664, true,
         "  Hybrid machine                          : ARM64EC (the x64 view of an ARM64EC or ARM64X image)\n"},
        {0xa641, true, "  Hybrid machine                          : ARM64EC\n"},
        {0xa64e, false, "  Hybrid machine                          : ARM64X\n"},
        // An ARM64 image without hybrid metadata is no hybrid.
        {0xaa64, false, "  Dynamic value relocations (RVA 0x00002400): version 1, 76 bytes of entries\n"},
        // Nor is an x64 one; its metadata pointer alone is no table to decode.
        {0x8664, false, "  Dynamic value relocations (RVA 0x00002400): version 1, 76 bytes of entries\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.machine, 4));
        // Only the pointer is zeroed for a case without metadata; the record it led to stays in
        // the section, so the result shows that the pointer alone decides.
        const Tail t = tail_of(hybrid_image([&](HybridImage& h) {
                                   h.image.Machine = c.machine;
                                   if (!c.metadata) h.rdata.put_u64(chpe_pointer_field, 0);
                               }),
                               after_fields);
        // Compares just as many characters as `next_line` has, leaving the rest of the report to
        // the tests that compare it in full.
        EXPECT_EQ(t.text.substr(after_fields.size(), c.next_line.size()), c.next_line);
        EXPECT_EQ(t.status, 0);
    }
}

// Most damage is reported in place and the run goes on to the next table with status 0. A table
// that starts in a section but runs past the end of the file is different: it ends the report with
// an offset error and status 1.
TEST(HybridImages, TablesInNoSectionOrPastTheFile) {
    struct Case {
        const char* what;
        // Each change breaks one value. 0x1033 keeps the start 0x1030 in its upper bits and puts
        // kind 3 in the low two. 0x30f0 replaces the fourth 16-bit word of the fixups, the DELTA's
        // header: type 3 at offset 0x0f0. A Size of 60 covers the first entry (48 bytes) and the
        // second one's 12-byte header, but not its 16 bytes of fixups.
        std::function<void(HybridImage&)> change;
        // Built by editing `hybrid_tail`, so a change to the full text carries over to these
        // cases. Version 1 drops the last three fields, 23 - 3 = 20, yet keeps all three tables,
        // whose pointers and counts lie among the first 20.
        std::string text;  // from the hybrid machine's line on
        // The offset error names where the redirection table starts, 0x600 plus its place in the
        // section's data, not the first entry beyond the file. The table's heading is not printed
        // either, so the expected text stops before it.
        std::string err;
        int status;
    } cases[] = {
        {"the metadata's VA in no section",
         [](HybridImage& h) { h.rdata.put_u64(chpe_pointer_field, image_base + 0x9000); },
         hybrid_tail.substr(0, hybrid_tail.find('\n') + 1) +
             "  Hybrid metadata: (CHPEMetadataPointer not in any section)\n" + from_dynamic_relocations(),
         "", 0},
        {"the code map in no section", [](HybridImage& h) { h.rdata.put_u32(metadata_field(1), 0x9000); },
         replaced(replaced(hybrid_tail, "    CodeMap                               : 0x00002300\n",
                           "    CodeMap                               : 0x00009000\n"),
                  "    Code map, ranges (3)\n      0x00001000 - 0x00001030 ARM64\n      0x00001030 - 0x00001070 "
                  "ARM64EC\n      0x00001080 - 0x000010d0 AMD64\n",
                  "    Code map, ranges: (RVA 0x9000 not in any section)\n"),
         "", 0},
        {"a code range of kind 3", [](HybridImage& h) { h.rdata.put_u32(code_map_rva - rdata_rva + 8, 0x1033); },
         replaced(hybrid_tail, "0x00001030 - 0x00001070 ARM64EC\n", "0x00001030 - 0x00001070 kind 3\n"), "", 0},
        {"redirections counted past the file", [](HybridImage& h) { h.rdata.put_u32(metadata_field(13), 0x10000000); },
         replaced(hybrid_tail.substr(0, hybrid_tail.find("    Redirection metadata (2)\n")),
                  "    RedirectionMetadataCount              : 0x00000002\n",
                  "    RedirectionMetadataCount              : 0x10000000\n"),
         offset_error(0x600 + (redirections_rva - rdata_rva)), 1},
        {"a version 1 record: 20 fields", [](HybridImage& h) { h.rdata.put_u32(metadata_field(0), 1); },
         replaced(replaced(replaced(replaced(replaced(hybrid_tail, "23 fields", "20 fields"),
                                             "    Version                               : 0x00000002\n",
                                             "    Version                               : 0x00000001\n"),
                                    "    AuxiliaryDelayloadIAT                 : 0x00002540\n", ""),
                           "    AuxiliaryDelayloadIATCopy             : 0x00002640\n", ""),
                  "    HybridImageInfoBitfield               : 0x00000001\n", ""),
         "", 0},
        {"a dynamic relocation table of an unknown version",
         [](HybridImage& h) { h.rdata.put_u32(dvrt_in_section, 3); },
         before_dynamic_relocations() +
             "  Dynamic value relocations (RVA 0x00002400): version 3, 76 bytes of entries\n"
             "    (entries of this version are not decoded)\n" +
             absent_blocks_from("Base relocations"),
         "", 0},
        {"a dynamic relocation table in a section past the table",
         [](HybridImage& h) { h.rdata.put_u16(dvrt_section_field, 9); },
         before_dynamic_relocations() + "  Dynamic value relocations: (section 9 not in the section table)\n" +
             absent_blocks_from("Base relocations"),
         "", 0},
        {"an ARM64X fixup of type 3",
         [](HybridImage& h) { h.rdata.put_u16(dvrt_in_section + 8 + 12 + 8 + 2 * 3, 0x30f0); },
         replaced(hybrid_tail,
                  "        0x000000f0 DELTA 4 bytes: -0x10 (8 x 2)\n        0x00000100 VALUE 8 bytes: "
                  "0x0000000180002000\n        0x00000108 DELTA 4 bytes: +0x40 (4 x 16)\n        0x00000110 "
                  "ZEROFILL 8 bytes\n",
                  "        (a fixup of type 3, whose length is unknown: the rest of the block is not read)\n"),
         "", 0},
        {"an entry past the table's Size", [](HybridImage& h) { h.rdata.put_u32(dvrt_in_section + 4, 60); },
         replaced(hybrid_tail.substr(0, hybrid_tail.find("    GUARD_IMPORT")), "76 bytes of entries",
                  "60 bytes of entries") +
             "    (an entry runs past the table)\n" + absent_blocks_from("Base relocations"),
         "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This marker is found even when the metadata's address is in no section: a pointer that
        // is not zero is enough for the machine to be named.
        const Tail t = tail_of(hybrid_image(c.change), "  Hybrid machine");
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.err, c.err);
        EXPECT_EQ(t.status, c.status);
    }
}

TEST(HybridImages, TheJsonHoldsWhatTheTextShows) {
    const RunResult r = run_quillon({"--json", "--all", write_temp_file("hybrid.dll", hybrid_image())});
    // Stops here on a failed run, since the checks below index into the report, and RapidJSON
    // asserts on a missing member instead of failing the test.
    ASSERT_EQ(r.status, 0) << r.err;
    rapidjson::Document report;
    report.Parse(r.out.c_str());
    ASSERT_FALSE(report.HasParseError());
    // References, because RapidJSON values cannot be copied. They point into `report`, which must
    // stay alive and unchanged while they are used.
    const auto& config = report["load_config"];
    EXPECT_STREQ(config["hybrid_machine"].GetString(), "ARM64X (the ARM64 view of a hybrid image)");
    const auto& metadata = config["hybrid_metadata"];
    EXPECT_STREQ(metadata["status"].GetString(), "present");
    EXPECT_EQ(metadata["rva"].GetUint(), metadata_rva);
    EXPECT_EQ(metadata["fields"].MemberCount(), 23u);
    EXPECT_EQ(metadata["fields"]["AlternateEntryPoint"].GetUint(), 0x1100u);
    const auto& ranges = metadata["code_map"]["ranges"];
    ASSERT_EQ(ranges.Size(), 3u);
    // The raw field and its decoded parts stand side by side: 0x1031 is the start 0x1030 with kind
    // 1 in its low two bits.
    EXPECT_EQ(ranges[1]["StartOffset"].GetUint(), 0x1031u);
    EXPECT_EQ(ranges[1]["start"].GetUint(), 0x1030u);
    EXPECT_EQ(ranges[1]["kind"].GetUint(), 1u);
    EXPECT_STREQ(ranges[2]["kind_name"].GetString(), "AMD64");
    EXPECT_EQ(metadata["code_ranges_to_entry_points"]["entries"][1]["EntryPoint"].GetUint(), 0x1100u);
    EXPECT_EQ(metadata["redirection_metadata"]["entries"][0]["Destination"].GetUint(), 0x1080u);

    const auto& table = config["dynamic_relocations"];
    EXPECT_EQ(table["rva"].GetUint(), 0x2400u);
    EXPECT_EQ(table["section"].GetUint(), 2u);
    EXPECT_EQ(table["Version"].GetUint(), 1u);
    EXPECT_FALSE(table["cut_short"].GetBool());
    const auto& entries = table["entries"];
    ASSERT_EQ(entries.Size(), 2u);
    // 64-bit values are strings of 16 hex digits, so they are read with `GetString`. The 2-byte
    // fixup value below is widened the same way.
    EXPECT_STREQ(entries[0]["Symbol"].GetString(), "0x0000000000000006");
    EXPECT_STREQ(entries[0]["symbol_name"].GetString(), "ARM64X");
    const auto& fixups = entries[0]["blocks"][0]["fixups"];
    ASSERT_EQ(fixups.Size(), 6u);
    EXPECT_STREQ(fixups[0]["value"].GetString(), "0x0000000000008664");
    EXPECT_STREQ(fixups[2]["type"].GetString(), "DELTA");
    // The delta is a magnitude with its sign in a member of its own: a stored 2 times the scale 8
    // gives 0x10, shown as -0x10 in the text.
    EXPECT_EQ(fixups[2]["delta"].GetUint(), 0x10u);
    EXPECT_TRUE(fixups[2]["negative"].GetBool());
    EXPECT_EQ(fixups[2]["scale"].GetUint(), 8u);
    // The member is present but null when the walk reached the end of the block.
    EXPECT_TRUE(entries[0]["blocks"][0]["stopped"].IsNull());
    // This block carries a count of its fixups: 16 bytes less the 8-byte header leaves two of 4
    // bytes.
    EXPECT_EQ(entries[1]["blocks"][0]["fixup_count"].GetUint(), 2u);

    // An image with none of it has none of these members.
    const RunResult plain =
        run_quillon({"--json", "--all", write_temp_file("plain.dll", hybrid_image([](HybridImage& h) {
                                                            // Clearing the pointer removes both the metadata and
                                                            // the machine's name, as the Machine left in place
                                                            // is plain ARM64.
                                                            h.rdata.put_u64(chpe_pointer_field, 0);
                                                            // Section 0 means that there is no table, so the
                                                            // member is left out. Section 9, in the test above,
                                                            // is a table that cannot be found and gets a message
                                                            // instead.
                                                            h.rdata.put_u16(dvrt_section_field, 0);
                                                        }))});
    rapidjson::Document none;
    none.Parse(plain.out.c_str());
    ASSERT_FALSE(none.HasParseError());
    // The load configuration itself must still be there, and the members must be absent, not null.
    EXPECT_FALSE(none["load_config"].HasMember("hybrid_machine"));
    EXPECT_FALSE(none["load_config"].HasMember("hybrid_metadata"));
    EXPECT_FALSE(none["load_config"].HasMember("dynamic_relocations"));
}

}  // namespace
}  // namespace testpe
