// The indexed mapping must answer exactly as the linear definition does.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/rva.h"
#include "image/rva_map.h"
#include "unit/section_records.h"

namespace quillon {
namespace {

// Sections drawn to collide: a few shared start addresses and sizes, so that
// overlaps, nesting, equal ranges, empty and wrapping sections all occur.
std::vector<SectionSpec> random_sections(std::mt19937& rng, std::size_t count) {
    const std::uint32_t starts[] = {0, 1, 0x1000, 0x1800, 0x2000, 0x7fffffff, 0xfffff000, 0xffffffff};
    const std::uint32_t sizes[] = {0, 1, 0x200, 0x800, 0x1000, 0x10000, 0x80000000, 0xffffffff};
    const std::uint32_t raws[] = {0, 0x400, 0xfffffc00};
    std::vector<SectionSpec> specs(count);
    for (SectionSpec& s : specs) {
        switch (rng() % 3) {
            case 0:  // from the collision-prone values
                s.VirtualAddress = starts[rng() % 8];
                s.VirtualSize = sizes[rng() % 8];
                break;
            case 1:  // small, dense, page-scaled
                s.VirtualAddress = (rng() % 64) * 0x400;
                s.VirtualSize = (rng() % 16) * 0x400;
                break;
            default:  // anywhere
                s.VirtualAddress = static_cast<std::uint32_t>(rng());
                s.VirtualSize = static_cast<std::uint32_t>(rng()) >> (rng() % 32);
                break;
        }
        s.PointerToRawData = rng() % 2 ? raws[rng() % 3] : static_cast<std::uint32_t>(rng());
    }
    return specs;
}

// Every boundary of every section, and the addresses either side of it.
std::vector<std::uint32_t> probes(const std::vector<SectionSpec>& specs, std::mt19937& rng) {
    std::vector<std::uint32_t> out = {0, 1, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};
    for (const SectionSpec& s : specs) {
        for (const std::uint32_t edge : {s.VirtualAddress, s.VirtualAddress + s.VirtualSize}) {
            out.push_back(edge - 1);
            out.push_back(edge);
            out.push_back(edge + 1);
        }
        out.push_back(s.VirtualAddress + (s.VirtualSize ? static_cast<std::uint32_t>(rng() % s.VirtualSize) : 0));
    }
    return out;
}

void expect_same_mapping(const std::vector<SectionSpec>& specs, std::mt19937& rng) {
    const auto table = section_table(specs);
    const auto count = static_cast<std::uint16_t>(specs.size());
    const RvaMap indexed(table.data(), count, RvaMap::Strategy::Indexed);
    const RvaMap automatic(table.data(), count);
    for (const std::uint32_t rva : probes(specs, rng)) {
        const std::uint32_t expected = rva_to_offset(table.data(), count, rva);
        ASSERT_EQ(indexed.to_offset(rva), expected)
            << "rva 0x" << std::hex << rva << " among " << std::dec << specs.size() << " sections";
        ASSERT_EQ(automatic.to_offset(rva), expected);
    }
}

TEST(RvaMap, AgreesWithTheLinearDefinitionOnRandomTables) {
    std::mt19937 rng(20261216);
    for (std::size_t count = 0; count <= 40; ++count) {
        for (int round = 0; round < 50; ++round) expect_same_mapping(random_sections(rng, count), rng);
    }
    for (const std::size_t count : {255u, 1000u, 4096u}) {
        for (int round = 0; round < 3; ++round) expect_same_mapping(random_sections(rng, count), rng);
    }
}

TEST(RvaMap, AgreesOnTheLargestTable) {
    std::mt19937 rng(65535);
    // 65,535 sections is the most NumberOfSections can say; probe a sample
    // of the boundaries, since the linear definition costs count per probe.
    const std::vector<SectionSpec> specs = random_sections(rng, 65535);
    const auto table = section_table(specs);
    const RvaMap indexed(table.data(), 65535);
    std::vector<std::uint32_t> all = probes(specs, rng);
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(3000);
    for (const std::uint32_t rva : all) {
        ASSERT_EQ(indexed.to_offset(rva), rva_to_offset(table.data(), 65535, rva)) << std::hex << rva;
    }
}

TEST(RvaMap, FixedCasesOfTheDefinition) {
    // The cases that define the mapping, through the index.
    const std::vector<SectionSpec> overlapping = {{0x1000, 0x1000, 0x400}, {0x1800, 0x1000, 0x2000}};
    const auto table = section_table(overlapping);
    const RvaMap map(table.data(), 2, RvaMap::Strategy::Indexed);
    EXPECT_EQ(map.to_offset(0x1900), 0xd00u);  // first record wins
    EXPECT_EQ(map.to_offset(0x2000), 0x2800u);
    EXPECT_EQ(map.to_offset(0x27ff), 0x2fffu);
    EXPECT_EQ(map.to_offset(0x2800), 0u);
    EXPECT_EQ(map.to_offset(0xfff), 0u);

    const auto wrapped = section_table({{0xfffff000, 0x1000, 0x400}, {0x3000, 0x100, 0}});
    const RvaMap wrap_map(wrapped.data(), 2, RvaMap::Strategy::Indexed);
    EXPECT_EQ(wrap_map.to_offset(0xfffff000), 0u);  // end wraps to 0: holds nothing
    EXPECT_EQ(wrap_map.to_offset(0x3010), 0x10u);   // PointerToRawData 0
}

}  // namespace
}  // namespace quillon
