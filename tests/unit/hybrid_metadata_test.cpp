// The hybrid metadata of ARM64EC and ARM64X images and the dynamic value
// relocation table, decoded from records placed by hand: each case names
// the bytes and what must be read from them, including where a walk stops.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "pe/dynamic_relocations.h"
#include "pe/hybrid_metadata.h"
#include "pe/load_config.h"
#include "pe/pe_image.h"
#include "support/hybrid_image.h"
#include "support/pe_builder.h"
#include "support/report_capture.h"

namespace quillon {
namespace {

// Both overloads copy the bytes, and the copy matters: Parsed is built from a temporary vector and
// goes on reading its buffer after that vector is gone.
ImageBuffer buffer_of(const testpe::Bytes& bytes) { return ImageBuffer::copy_of(bytes.data().data(), bytes.size()); }

ImageBuffer buffer_of(const std::vector<std::uint8_t>& bytes) {
    return ImageBuffer::copy_of(bytes.data(), bytes.size());
}

// A block for page 0x5000 holding `units`, and its fixups as the cursor
// reads them.
struct Walk {
    std::vector<Arm64xFixup> fixups;
    // Stays None when no block could be read at all, so a case that expects None also relies on
    // the fixup count and on the EXPECT in walk_block to show that failure.
    Arm64xFixupCursor::Stop stop = Arm64xFixupCursor::Stop::None;
};
// Lays out one relocation block by hand: the page's RVA, the block's size in bytes with its 8-byte
// header counted, then the 16-bit units. One unit gives a size of 10. Nothing is rounded up to 4
// bytes, so a padding unit is there only where a case lists it.
Walk walk_block(const std::vector<std::uint16_t>& units) {
    testpe::Bytes bytes;
    bytes.put_u32(0, 0x5000);
    bytes.put_u32(4, static_cast<std::uint32_t>(8 + 2 * units.size()));
    for (std::size_t i = 0; i < units.size(); ++i) bytes.put_u16(8 + 2 * i, units[i]);
    // The buffer ends exactly where the block does, as its whole size is passed below as the
    // extent of the relocations: there is one block and nothing after it.
    bytes.resize(8 + 2 * units.size());
    const ImageBuffer image = buffer_of(bytes);
    RelocationBlockCursor blocks(image, 0, static_cast<std::uint32_t>(image.size()));
    const std::optional<RelocationBlock> block = blocks.next();
    // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a Walk. The early return below keeps the empty optional from being
    // dereferenced.
    EXPECT_TRUE(block.has_value());
    Walk walk;
    if (!block) return walk;
    Arm64xFixupCursor cursor(image, *block);
    while (const std::optional<Arm64xFixup> fixup = cursor.next()) walk.fixups.push_back(*fixup);
    // Asked only after the loop: next() gives nullopt both at the block's end and at a record it
    // cannot decode, and stopped() tells the two apart.
    walk.stop = cursor.stopped();
    return walk;
}

// The low 12 bits of a record's first unit are the offset in the page and bits 12-13 the type. For
// fills and values, bits 14-15 are the power of two of the size: 0x9020 is type 1, 1 << 2 = 4
// bytes, at 0x5000 + 0x020, and its units 0x5678, 0x1234 give 0x12345678. A delta uses those two
// bits otherwise: 0xe04c followed by 0xffff is negative with a scale of 8, so 0xffff * 8 =
// 0x7fff8. The value at 0x5fff shows that only the start of a fixup has to lie in the page.
TEST(Arm64xFixups, EachRecordIsDecodedWithItsValueAndLength) {
    using T = Arm64xFixup::Type;
    using Stop = Arm64xFixupCursor::Stop;
    struct Expected {
        std::uint32_t rva;
        T type;
        unsigned size;
        std::uint64_t value;
        // The magnitude after scaling, not the unit as stored: 0x0010 with a scale of 4 is 0x40.
        // The sign is kept apart in `negative`, as this field is unsigned.
        std::uint32_t delta;
        bool negative;
        // Set for deltas only; fills and values are expected to leave it 0.
        unsigned scale;
    };
    struct Case {
        const char* what;
        std::vector<std::uint16_t> units;
        std::vector<Expected> fixups;
        Stop stop;
    } cases[] = {
        {"zero fills of 1, 2, 4 and 8 bytes",
         {0x0001, 0x4002, 0x8003, 0xc004},
         {{0x5001, T::ZeroFill, 1, 0, 0, false, 0},
          {0x5002, T::ZeroFill, 2, 0, 0, false, 0},
          {0x5003, T::ZeroFill, 4, 0, 0, false, 0},
          {0x5004, T::ZeroFill, 8, 0, 0, false, 0}},
         Stop::None},
        {"values of 2, 4 and 8 bytes, little-endian over their units",
         {0x5010, 0x8664, 0x9020, 0x5678, 0x1234, 0xdfff, 0x4444, 0x3333, 0x2222, 0x1111},
         {{0x5010, T::Value, 2, 0x8664, 0, false, 0},
          {0x5020, T::Value, 4, 0x12345678, 0, false, 0},
          {0x5fff, T::Value, 8, 0x1111222233334444, 0, false, 0}},
         Stop::None},
        {"a value of 1 byte takes one unit and its low byte",
         {0x1030, 0xabcd, 0x0031},
         {{0x5030, T::Value, 1, 0xcd, 0, false, 0}, {0x5031, T::ZeroFill, 1, 0, 0, false, 0}},
         Stop::None},
        {"deltas: bit 14 the sign, bit 15 a scale of 8",
         {0x2040, 0x0010, 0x6044, 0x0010, 0xa048, 0x0003, 0xe04c, 0xffff},
         {{0x5040, T::Delta, 4, 0, 0x40, false, 4},
          {0x5044, T::Delta, 4, 0, 0x40, true, 4},
          {0x5048, T::Delta, 4, 0, 0x18, false, 8},
          {0x504c, T::Delta, 4, 0, 0x7fff8, true, 8}},
         Stop::None},
        {"a last unit of 0 is the padding, not a 1-byte zero fill at the page's start",
         {0x8008, 0x0000},
         {{0x5008, T::ZeroFill, 4, 0, 0, false, 0}},
         Stop::None},
        {"a unit of 0 before the last is a 1-byte zero fill at the page's start",
         {0x0000, 0x8008},
         {{0x5000, T::ZeroFill, 1, 0, 0, false, 0}, {0x5008, T::ZeroFill, 4, 0, 0, false, 0}},
         Stop::None},
        {"type 3 has no known length: the block's walk stops at it",
         {0x4010, 0x3020, 0x4030},
         {{0x5010, T::ZeroFill, 2, 0, 0, false, 0}},
         Stop::UnknownType},
        {"a value cut short by the block's end",
         {0x4010, 0x9020, 0x5678},
         {{0x5010, T::ZeroFill, 2, 0, 0, false, 0}},
         Stop::CutShort},
        {"a delta without its value", {0x2040}, {}, Stop::CutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Walk walk = walk_block(c.units);
        // Compared before the ASSERT below, so that a wrong count of fixups does not hide the
        // reason the walk stopped.
        EXPECT_EQ(walk.stop, c.stop);
        // Must be fatal: the loop indexes both vectors by the expected count.
        ASSERT_EQ(walk.fixups.size(), c.fixups.size());
        for (std::size_t i = 0; i < c.fixups.size(); ++i) {
            const Arm64xFixup& got = walk.fixups[i];
            const Expected& want = c.fixups[i];
            EXPECT_EQ(got.rva, want.rva) << i;
            EXPECT_EQ(got.type, want.type) << i;
            EXPECT_EQ(got.size, want.size) << i;
            EXPECT_EQ(got.value, want.value) << i;
            EXPECT_EQ(got.delta, want.delta) << i;
            EXPECT_EQ(got.negative, want.negative) << i;
            EXPECT_EQ(got.scale, want.scale) << i;
        }
    }
}

// A copy of the decoded entry's fields, which can be listed in braces as an expected value and
// compared after the image it came from is gone.
struct Entry {
    std::uint64_t Symbol;
    // Version 1 stores neither HeaderSize, SymbolGroup nor Flags. The tests expect HeaderSize to
    // be the length of its two fields then, 12 bytes with a 64-bit Symbol and 8 with a 32-bit one,
    // and the other two to be 0.
    std::uint32_t HeaderSize, FixupInfoSize, SymbolGroup, Flags;
    // The entry's own offset plus its HeaderSize: an entry at 8 with a header of 12 has its fixups
    // at 20.
    std::uint64_t fixups_offset;
};

// Decodes a table placed at offset 0 and walks it to its end. A caller that passes `cut_short`
// learns whether the walk ended at an entry that does not fit; the others can see only the entries
// before it.
std::vector<Entry> entries_of(const testpe::Bytes& bytes, bool pe32_plus, bool* cut_short = nullptr) {
    const ImageBuffer image = buffer_of(bytes);
    const DynamicRelocationTable table = decode_dynamic_relocation_table(image, 0);
    DynamicRelocationCursor cursor(image, table, pe32_plus);
    std::vector<Entry> entries;
    while (const std::optional<DynamicRelocation> e = cursor.next()) {
        entries.push_back({e->Symbol, e->HeaderSize, e->FixupInfoSize, e->SymbolGroup, e->Flags, e->fixups_offset});
    }
    if (cut_short) *cut_short = cursor.cut_short();
    return entries;
}

void expect_entries(const std::vector<Entry>& got, const std::vector<Entry>& want) {
    // In a helper, a failed ASSERT leaves only the helper: the loop is skipped, but the calling
    // test goes on with its next table.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].Symbol, want[i].Symbol) << i;
        EXPECT_EQ(got[i].HeaderSize, want[i].HeaderSize) << i;
        EXPECT_EQ(got[i].FixupInfoSize, want[i].FixupInfoSize) << i;
        EXPECT_EQ(got[i].SymbolGroup, want[i].SymbolGroup) << i;
        EXPECT_EQ(got[i].Flags, want[i].Flags) << i;
        EXPECT_EQ(got[i].fixups_offset, want[i].fixups_offset) << i;
    }
}

TEST(DynamicRelocations, EntriesOfEachVersionAndWidth) {
    // Version 1, PE32+: Symbol in 64 bits, then BaseRelocSize.
    testpe::Bytes v1_64;
    v1_64.put_u32(0, 1);
    // The table's Size leaves out its own 8-byte header, so this table ends at 8 + 32 = 40: an
    // entry at 8 with 8 bytes of fixups at 20, then one at 28 with none. The fixups of the second
    // start at 40, the table's very end, which is accepted.
    v1_64.put_u32(4, 12 + 8 + 12);
    v1_64.put_u64(8, 6);
    v1_64.put_u32(16, 8);
    v1_64.put_u64(28, 0x180001000);  // a Symbol that is an address
    v1_64.put_u32(36, 0);
    expect_entries(entries_of(v1_64, true), {{6, 12, 8, 0, 0, 20}, {0x180001000, 12, 0, 0, 0, 40}});

    // Version 1, PE32: Symbol in 32 bits.
    testpe::Bytes v1_32;
    v1_32.put_u32(0, 1);
    v1_32.put_u32(4, 8 + 4);
    v1_32.put_u32(8, 3);
    v1_32.put_u32(12, 4);
    expect_entries(entries_of(v1_32, false), {{3, 8, 4, 0, 0, 16}});

    // Version 2, PE32+: HeaderSize counts its fields and anything after them.
    testpe::Bytes v2;
    v2.put_u32(0, 2);
    // The entry's own fields take 24 bytes, so a HeaderSize of 28 leaves 4 unknown bytes to skip.
    // The first entry runs from 8, its fixups start at 8 + 28 = 36, and the next entry is at 36 +
    // 4 = 40. A reader that assumed 24 would look for it at 36.
    v2.put_u32(4, 28 + 4 + 24);
    v2.put_u32(8, 28);
    v2.put_u32(12, 4);
    v2.put_u64(16, 1);
    v2.put_u32(24, 7);
    v2.put_u32(28, 0x10);
    v2.put_u32(40, 24);  // the next entry
    v2.put_u32(44, 0);
    v2.put_u64(48, 2);
    // Ends the buffer with the table, at 8 + 56 = 64, and covers the second entry's SymbolGroup
    // and Flags, which are not written above and are expected to read as 0.
    v2.resize(64);
    expect_entries(entries_of(v2, true), {{1, 28, 4, 7, 0x10, 36}, {2, 24, 0, 0, 0, 64}});
}

TEST(DynamicRelocations, AnEntryThatWouldPassTheTableEndsTheWalk) {
    struct Case {
        const char* what;
        // `header_size` is written only for versions other than 1, which has no such field; in the
        // version 1 rows it has no effect.
        std::uint32_t version, size, header_size, fixup_size;
        std::size_t entries;
        // Separates a damaged table from an unknown one: version 3 gives no entries either, but is
        // not reported as cut short.
        bool cut_short;
    } cases[] = {
        {"fixups past the table's Size", 1, 12 + 8, 12, 12, 0, true},
        {"a table too short for an entry's fields", 1, 8, 12, 0, 0, true},
        {"a HeaderSize under the entry's own fields", 2, 48, 8, 0, 0, true},
        {"a HeaderSize past the table", 2, 48, 60, 0, 0, true},
        {"an entry that fills the table exactly", 1, 12 + 4, 12, 4, 1, false},
        {"a version whose layout is unknown", 3, 48, 24, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testpe::Bytes bytes;
        bytes.put_u32(0, c.version);
        bytes.put_u32(4, c.size);
        if (c.version == 1) {
            bytes.put_u64(8, 6);
            bytes.put_u32(16, c.fixup_size);
        } else {
            // Version 3 is filled in as version 2 would be, so its version number alone is what
            // keeps its entry from being read.
            bytes.put_u32(8, c.header_size);
            bytes.put_u32(12, c.fixup_size);
        }
        // The file is longer than each table in the cases, so it is the table's Size that must
        // stop the walk. The HeaderSize of 60 shows it: 8 + 60 = 68 is inside these 72 bytes, but
        // past the table's end at 56.
        bytes.resize(8 + 64);
        bool cut_short = false;
        EXPECT_EQ(entries_of(bytes, true, &cut_short).size(), c.entries);
        EXPECT_EQ(cut_short, c.cut_short);
    }
}

TEST(DynamicRelocations, SymbolNames) {
    const std::pair<std::uint64_t, const char*> names[] = {
        {1, "GUARD_RF_PROLOGUE"},
        {2, "GUARD_RF_EPILOGUE"},
        {3, "GUARD_IMPORT_CONTROL_TRANSFER"},
        {4, "GUARD_INDIR_CONTROL_TRANSFER"},
        {5, "GUARD_SWITCHTABLE_BRANCH"},
        {6, "ARM64X"},
        {7, "FUNCTION_OVERRIDE"},
        {0, nullptr},
        {8, nullptr},
        {0x180001000, nullptr},
    };
    for (const auto& [symbol, name] : names) {
        const char* got = dynamic_relocation_symbol_name(symbol);
        EXPECT_EQ(got == nullptr, name == nullptr) << symbol;
        if (got && name) {
            EXPECT_STREQ(got, name);
        }
    }
}

// The hand-placed ARM64X image with its load configuration changed by `patch`.
struct Parsed {
    // Declared before `image`, which is constructed from it: members are initialized in the order
    // of their declaration, so swapping the two would hand PeImage a buffer not yet constructed.
    ImageBuffer file;
    PeImage image;
    explicit Parsed(const std::vector<std::uint8_t>& bytes) : file(buffer_of(bytes)), image(file) {
        // The steps follow the order in which the headers lie in a PE file; mapping the sections
        // comes last, after their table is loaded.
        image.load_dos_header();
        image.load_file_header();
        image.load_optional_header();
        image.load_section_table();
        image.map_sections();
    }
    // Data directory 10 is the load configuration's. It is decoded anew at each call, from the
    // file as the test patched it.
    LoadConfig config() const { return decode_load_config(file, image.directory(10).offset, true); }
};

TEST(DynamicRelocations, TheTableIsFoundByItsSectionOrByItsAddress) {
    using Kind = DynamicRelocationsPlace::Kind;
    using namespace testpe::hybrid;
    const std::size_t config = 0;  // the load configuration is at the start of .rdata
    struct Case {
        const char* what;
        std::uint32_t in_section;
        std::uint16_t section;
        std::uint64_t va;
        Kind kind;
        // Expected even where the table is not found: 0x2000 + 0x800 = 0x2800 for an offset past
        // the raw data, and 0x9000 for a VA in no section. A VA below the image base gives 0, not
        // a difference that wrapped around.
        std::uint32_t rva;
        // Compared for Kind::At only; the zeros in the other rows are fillers. Section 2 starts at
        // RVA 0x2000 and file offset 0x600, so RVA 0x2400 lies at 0x600 + 0x400 = 0xa00.
        std::uint64_t offset;
    } cases[] = {
        {"offset in section 2", dvrt_in_section, 2, 0, Kind::At, 0x2400, 0x600 + 0x400},
        {"the section form wins over the VA", dvrt_in_section, 2, image_base + 0x2000, Kind::At, 0x2400, 0xa00},
        {"a section number past the table", 0, 4, 0, Kind::SectionTooHigh, 0, 0},
        {"an offset past the section's raw data", 0x800, 2, 0, Kind::OutsideSection, 0x2800, 0},
        {"the older VA form", 0, 0, image_base + 0x2400, Kind::At, 0x2400, 0xa00},
        {"a VA in no section", 0, 0, image_base + 0x9000, Kind::NotInSection, 0x9000, 0},
        {"a VA below the image base", 0, 0, 0x1000, Kind::NotInSection, 0, 0},
        {"neither form", 0, 0, 0, Kind::Absent, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testpe::HybridImage hybrid;
        // All three fields are written in each case, zeros included, so that no value the builder
        // put there can decide the outcome. A section number of 0 means that the section form is
        // not used.
        hybrid.rdata.put_u32(config + dvrt_offset_field, c.in_section);
        hybrid.rdata.put_u16(config + dvrt_section_field, c.section);
        hybrid.rdata.put_u64(config + dvrt_va_field, c.va);
        const Parsed parsed(hybrid.build());
        const DynamicRelocationsPlace place =
            locate_dynamic_relocations(parsed.config(), parsed.image.sections(), parsed.image.map(), image_base, true);
        EXPECT_EQ(place.kind, c.kind);
        EXPECT_EQ(place.rva, c.rva);
        if (c.kind == Kind::At) {
            EXPECT_EQ(place.offset, c.offset);
        }
    }
}

TEST(HybridMetadata, TheFieldsOfItsVersionThatLieInTheFile) {
    using namespace testpe::hybrid;
    struct Case {
        const char* what;
        std::uint32_t version;
        // The last case cuts the file inside the record, which starts at 0x600 + 0x200: seven
        // whole fields of 4 bytes and half of the eighth, so seven are counted.
        std::size_t file_size;  // 0: the whole image
        unsigned fields;
    } cases[] = {
        {"version 1 has 20 fields", 1, 0, 20},
        {"version 2 has 23", 2, 0, 23},
        {"a later version: the 23 known", 5, 0, 23},
        {"the file ends inside the record", 2, 0x600 + 0x200 + 4 * 7 + 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testpe::HybridImage hybrid;
        hybrid.rdata.put_u32(metadata_rva - rdata_rva, c.version);
        std::vector<std::uint8_t> bytes = hybrid.build();
        // Cut after the build, so the headers still describe the full section. The record's offset
        // is passed straight to the decoder below, and the shortened file is never loaded as a PE
        // image.
        if (c.file_size != 0) bytes.resize(c.file_size);
        const ImageBuffer file = buffer_of(bytes);
        const HybridMetadata metadata = decode_hybrid_metadata(file, metadata_rva, 0x600 + 0x200);
        EXPECT_EQ(metadata.field_count, c.fields);
        EXPECT_EQ(metadata[HybridField::Version], c.version);
        // A field beyond field_count reads as 0. CodeMap is field 1, AuxiliaryIATCopy 19 and
        // HybridImageInfoBitfield 22, so version 1 with its 20 fields has the second but not the
        // third, and the cut record has only the first.
        EXPECT_EQ(metadata[HybridField::CodeMap], c.fields > 1 ? code_map_rva : 0u);
        EXPECT_EQ(metadata[HybridField::AuxiliaryIATCopy], c.fields > 19 ? 0x2600u : 0u);
        EXPECT_EQ(metadata[HybridField::HybridImageInfoBitfield], c.fields > 22 ? 1u : 0u);
    }
    EXPECT_STREQ(hybrid_field_name(5), "__os_arm64x_dispatch_call_no_redirect");
    EXPECT_STREQ(hybrid_field_name(22), "HybridImageInfoBitfield");
}

TEST(HybridMetadata, TablesAreReadWhereTheyLieAndCheckedWholeAgainstTheFile) {
    using namespace testpe::hybrid;
    const Parsed parsed(testpe::HybridImage().build());
    const HybridMetadata metadata = decode_hybrid_metadata(parsed.file, metadata_rva, 0x600 + 0x200);
    const HybridTable code_map = locate_code_map(parsed.file, parsed.image.map(), metadata);
    ASSERT_TRUE(code_map.located());
    // Fatal, as the loop below reads three ranges by index.
    ASSERT_EQ(code_map.count, 3u);
    const std::pair<std::uint32_t, const char*> starts[] = {{0x1000, "ARM64"}, {0x1030, "ARM64EC"}, {0x1080, "AMD64"}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const CodeRange range = code_range(parsed.file, code_map, i);
        EXPECT_EQ(range.start(), starts[i].first);
        EXPECT_STREQ(code_range_kind_name(range.kind()), starts[i].second);
    }
    EXPECT_EQ(code_range_kind_name(3), nullptr);
    const HybridTable entry_points = locate_entry_points(parsed.file, parsed.image.map(), metadata);
    ASSERT_EQ(entry_points.count, 2u);
    const CodeRangeEntryPoint second = code_range_entry_point(parsed.file, entry_points, 1);
    EXPECT_EQ(second.StartRva, 0x1080u);
    EXPECT_EQ(second.EndRva, 0x10d0u);
    EXPECT_EQ(second.EntryPoint, 0x1100u);
    const HybridTable redirections = locate_redirections(parsed.file, parsed.image.map(), metadata);
    ASSERT_EQ(redirections.count, 2u);
    EXPECT_EQ(redirection(parsed.file, redirections, 1).Destination, 0x1090u);

    // A count that runs past the file: the offset error names the table's
    // start before any record is shown, and nothing of it is counted read.
    HybridMetadata claimed = metadata;
    // Only the count is changed, in a copy of the metadata: the table's start stays valid, so the
    // failure must come from its length.
    claimed.values[static_cast<unsigned>(HybridField::CodeMapCount)] = 0xffffffff;
    // Taken after the reads above, so that the comparison after the catch covers the failed
    // attempt alone.
    const std::uint64_t before = parsed.file.meter().read();
    try {
        locate_code_map(parsed.file, parsed.image.map(), claimed);
        ADD_FAILURE() << "a code map past the file was located";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::Offset);
        // The section's file offset plus the table's distance from the section's start.
        EXPECT_EQ(failure.value, 0x600u + (code_map_rva - rdata_rva));
    }
    EXPECT_EQ(parsed.file.meter().read(), before);

    // An RVA in no section is a table not found, not an error.
    claimed.values[static_cast<unsigned>(HybridField::CodeMap)] = 0x9000;
    // The count is still 0xffffffff here, yet nothing may throw: without a place in the file there
    // is no run to check against its size.
    const HybridTable nowhere = locate_code_map(parsed.file, parsed.image.map(), claimed);
    EXPECT_FALSE(nowhere.located());
    EXPECT_EQ(nowhere.where.place, DirectoryLocation::Place::NotInSection);
}

// 0xa641 and 0xa64e name a hybrid by themselves. 0x8664 and 0xaa64 are also the machines of plain
// x64 and ARM64 images, so they get a description only when hybrid metadata is present, and 0x014c
// gets none even then.
TEST(HybridMetadata, TheMachineIsNamedAsTheHybridItIs) {
    struct Case {
        std::uint16_t machine;
        bool has_metadata;
        const char* name;
    } cases[] = {
        {0xa641, false, "ARM64EC"},
        {0xa64e, false, "ARM64X"},
        {0xa641, true, "ARM64EC"},
        {0x8664, true, "ARM64EC (the x64 view of an ARM64EC or ARM64X image)"},
        {0xaa64, true, "ARM64X (the ARM64 view of a hybrid image)"},
        {0x8664, false, nullptr},
        {0xaa64, false, nullptr},
        {0x014c, true, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = hybrid_machine_description(c.machine, c.has_metadata);
        // Settles first whether there is a name at all; the texts are compared only when both
        // sides have one.
        EXPECT_EQ(got == nullptr, c.name == nullptr) << std::hex << c.machine;
        if (got && c.name) {
            EXPECT_STREQ(got, c.name);
        }
    }
    // The machine alone does not decide: 0xaa64 is accepted with a second argument of true and
    // refused with false.
    EXPECT_TRUE(has_arm64ec_metadata_layout(0x8664, true));
    EXPECT_TRUE(has_arm64ec_metadata_layout(0xaa64, true));
    EXPECT_FALSE(has_arm64ec_metadata_layout(0x014c, false));  // an x86 image's has another layout
    EXPECT_FALSE(has_arm64ec_metadata_layout(0xaa64, false));
}

}  // namespace
}  // namespace quillon
