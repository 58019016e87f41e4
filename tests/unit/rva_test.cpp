/*
 * Checks rva_to_offset against hand-worked cases, each given as section records, an address and
 * the file offset expected. section_table turns the records into raw table bytes, and the function
 * gets those bytes with a record count. An address maps to itself minus the section's start plus
 * its PointerToRawData, and 0 stands for an address that no section holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/rva.h"
#include "unit/section_records.h"

namespace quillon {
namespace {

// The label `what` names the row in a failure; an `offset` of 0 is also the answer for an unmapped
// address.
struct MappingCase {
    const char* what;
    std::vector<SectionSpec> sections;
    std::uint32_t rva;
    std::uint32_t offset;
};

TEST(RvaToOffset, MapsThroughTheFirstSectionThatContainsTheAddress) {
    const SectionSpec text{0x1000, 0x200, 0x400};
    // Both hold 0x1800 to 0x1fff. For 0x1900 the first gives 0x1900 - 0x1000 + 0x400 = 0xd00; the
    // second would give 0x2100.
    const std::vector<SectionSpec> overlapping = {{0x1000, 0x1000, 0x400}, {0x1800, 0x1000, 0x2000}};
    const MappingCase cases[] = {
        {"first byte", {text}, 0x1000, 0x400},
        {"last byte", {text}, 0x11ff, 0x5ff},
        {"one past the end (half-open)", {text}, 0x1200, 0},
        {"one before the start", {text}, 0xfff, 0},
        {"overlap: first record wins", overlapping, 0x1900, 0xd00},
        {"overlap: only the second holds it", overlapping, 0x2000, 0x2800},
        {"VirtualSize 0 holds nothing", {{0x1000, 0, 0x400}}, 0x1000, 0},
        {"beyond raw data, inside VirtualSize", {{0x1000, 0x5000, 0x400}}, 0x4000, 0x3400},
        {"end wraps past 2^32: holds nothing", {{0xfffff000, 0x2000, 0x400}}, 0xfffff000, 0},
        {"end exactly 2^32 also wraps to 0", {{0xfffff000, 0x1000, 0x400}}, 0xfffff800, 0},
        {"PointerToRawData 0 at VA reads as unmapped", {{0x3000, 0x100, 0}}, 0x3000, 0},
        {"PointerToRawData 0 inside", {{0x3000, 0x100, 0}}, 0x3010, 0x10},
        {"result wraps modulo 2^32", {{0x1000, 0x1000, 0xfffffc00}}, 0x1500, 0x100},
        {"later section after a miss", {{0x1000, 0x100, 0x400}, {0x5000, 0x100, 0x800}}, 0x5004, 0x804},
        {"no sections", {}, 0x1000, 0},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto table = section_table(c.sections);
        EXPECT_EQ(rva_to_offset(table.data(), static_cast<std::uint16_t>(c.sections.size()), c.rva), c.offset);
    }
}

TEST(RvaToOffset, ReadsOnlyCountRecords) {
    // The second record would match, but the count says there is one.
    const auto table = section_table({{0x1000, 0x100, 0x400}, {0x2000, 0x100, 0x800}});
    EXPECT_EQ(rva_to_offset(table.data(), 1, 0x2000), 0u);
    // Counting the second record makes the same address map, so the 0 above came from the count
    // alone.
    EXPECT_EQ(rva_to_offset(table.data(), 2, 0x2000), 0x800u);
}

TEST(RvaToOffset, UnalignedTable) {
    const auto table = section_table({{0x1000, 0x100, 0x400}});
    // One spare byte in front puts the table at an odd address, where its 32-bit fields are not
    // aligned.
    std::vector<std::uint8_t> shifted(table.size() + 1);
    std::copy(table.begin(), table.end(), shifted.begin() + 1);
    EXPECT_EQ(rva_to_offset(shifted.data() + 1, 1, 0x1010), 0x410u);
}

}  // namespace
}  // namespace quillon
