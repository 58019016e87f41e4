// The work of a report is bounded by the file, counted in the bytes the
// decoders read: each view and each scan for a NUL adds to the image's read
// meter, past whose budget the report stops. The shapes where a count times
// the file's size once hid inside a small report are built here scaled down,
// and their reads must stay a small multiple of the file and the report.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>

#include "image/image_buffer.h"
#include "pe/rich_header.h"
#include "pe/tls.h"
#include "report/demangle.h"
#include "support/hostile_images.h"
#include "support/hybrid_image.h"
#include "support/report_capture.h"
#include "unit/archive_fixture.h"

namespace quillon {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

ImageBuffer buffer_of(const testpe::Image& image) {
    const testpe::Bytes bytes = image.build();
    return ImageBuffer::copy_of(bytes.data().data(), bytes.size());
}

struct Record {
    static constexpr std::uint64_t size = 6;
};

TEST(ReadMeter, CountsEveryViewAndEveryScannedByte) {
    const std::string bytes = std::string("name", 5) + std::string(100, 'x');
    const ImageBuffer image = ImageBuffer::copy_of(bytes.data(), bytes.size());
    EXPECT_EQ(image.meter().read(), 0u);
    image.view<Record>(0, 3);
    EXPECT_EQ(image.meter().read(), 18u);
    // A name and its NUL.
    EXPECT_EQ(cstring_at(image, 0), "name");
    EXPECT_EQ(image.meter().read(), 23u);
    // A name without a NUL costs what was scanned: its room, or the rest of
    // the file, whichever is shorter.
    EXPECT_EQ(image.cstring(5, 10), std::string(10, 'x'));
    EXPECT_EQ(image.meter().read(), 33u);
    EXPECT_EQ(image.cstring(5, 1000), std::string(100, 'x'));
    EXPECT_EQ(image.meter().read(), 133u);
    EXPECT_EQ(image.cstring(105, 1000), "");
    EXPECT_EQ(image.meter().read(), 133u);
}

TEST(ReadMeter, TheBudgetIs64MebibytesPlus256BytesPerByteAndStopsAtItsEdge) {
    const std::pair<std::uint64_t, std::uint64_t> budgets[] = {
        {0, 64 * MiB}, {1000, 64 * MiB + 256'000}, {std::uint64_t{1} << 60, UINT64_MAX},  // no wrap-around
    };
    for (const auto& [size, budget] : budgets) EXPECT_EQ(read_budget(size), budget) << size;

    const std::string bytes(60, 'x');
    ImageBuffer image = ImageBuffer::copy_of(bytes.data(), bytes.size());
    image.set_read_budget(60);
    image.view<Record>(0, 9);  // 54 bytes
    image.view<Record>(0, 1);  // 60: exactly the budget
    try {
        image.cstring(0, 1);
        ADD_FAILURE() << "a read past the budget was allowed";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::ReadBudget);
        EXPECT_EQ(failure.value, 60u);
    }
}

// The reads of the whole report with every table (text and JSON), against a
// bound that honest images stay far inside (under 6 times their size) and
// that each shape below once passed by a factor of thousands.
void expect_reads_linear(const ImageBuffer& image, const char* shape) {
    SCOPED_TRACE(shape);
    const testpe::CapturedReport text = testpe::capture_report(image, false, false, RvaMap::Strategy::Automatic, true);
    EXPECT_LE(text.reads, 8 * image.size() + 2 * text.text.size() + MiB) << text.text.size();
    std::uint64_t reads = 0;
    const std::string json = testpe::capture_json(image, false, RvaMap::Strategy::Automatic, false, false, &reads);
    EXPECT_LE(reads, 8 * image.size() + 2 * json.size() + MiB) << json.size();
}

TEST(WorkBounds, NamesAreScannedNoFurtherThanTheirRecordsRoom) {
    // 4,000 stream headers, each once scanned to the end of 1 MB without a
    // NUL; now to the 32 bytes a stream name may take. They run out of the
    // file in the end: the offset error, after a line for each.
    const ImageBuffer streams = buffer_of(testpe::clr_streams_without_names(4000, MiB));
    expect_reads_linear(streams, "CLR stream names");
    const testpe::CapturedReport report =
        testpe::capture_report(streams, false, false, RvaMap::Strategy::Automatic, true);
    EXPECT_NE(report.text.find("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), std::string::npos);

    // 4,000 debug entries pointing at one RSDS record whose path room is 0.
    const ImageBuffer codeview = buffer_of(testpe::shared_codeview_record(4000, MiB));
    expect_reads_linear(codeview, "CodeView paths");
}

TEST(WorkBounds, AVersionRecordManyEntriesLeadToIsDecodedOnce) {
    // 3,000 entries leading to one 48 KiB record of 6,000 nodes.
    const ImageBuffer image = buffer_of(testpe::shared_version_record(3000, 6000));
    expect_reads_linear(image, "version resources");

    const testpe::CapturedReport text = testpe::capture_report(image, false, false, RvaMap::Strategy::Automatic, true);
    EXPECT_FALSE(text.failure.has_value());
    const std::string heading = "  Version information (language 0x0001, ";
    const std::string repeat = "    (the same record as the one before: not decoded again)\n";
    const std::size_t first = text.text.find(heading);
    ASSERT_NE(first, std::string::npos);
    // The first is decoded (its nodes print nothing), the next says so.
    const std::size_t second = text.text.find("  Version information (language 0x0002, ");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.text.find(repeat), text.text.find('\n', second) + 1);
    std::size_t repeats = 0;
    for (std::size_t at = text.text.find(repeat); at != std::string::npos; at = text.text.find(repeat, at + 1))
        ++repeats;
    EXPECT_EQ(repeats, 2999u);

    rapidjson::Document json;
    const std::string line = testpe::capture_json(image);
    json.Parse(line.data(), line.size());
    ASSERT_FALSE(json.HasParseError());
    const auto& versions = json["resources"]["version_info"];
    ASSERT_EQ(versions.Size(), 3000u);
    EXPECT_STREQ(versions[0]["status"].GetString(), "decoded");
    EXPECT_STREQ(versions[1]["status"].GetString(), "same_as_previous");
    EXPECT_FALSE(versions[1].HasMember("fixed"));
}

TEST(WorkBounds, LongTablesAreReadOnceEach) {
    expect_reads_linear(buffer_of(testpe::one_relocation_block(200'000)), "a long relocation block");
    expect_reads_linear(buffer_of(testpe::long_rich_header(100'000)), "a long Rich header");
    expect_reads_linear(buffer_of(testpe::long_repro_hash(400'000)), "a long REPRO hash");
    expect_reads_linear(buffer_of(testpe::names_of_one_export(20'000, 200)), "names of one export");
}

TEST(WorkBounds, HybridTablesAndArm64xFixupsAreReadOnceEach) {
    // The hybrid metadata's three tables counted to the end of a 512 KiB
    // .rdata, over one another and over a dynamic value relocation table
    // whose one ARM64X block fills the rest with 4-byte zero fills.
    using namespace testpe::hybrid;
    constexpr std::uint32_t rdata_size = 512 * 1024;
    testpe::HybridImage hybrid;
    hybrid.rdata.resize(rdata_size);
    const std::size_t metadata = metadata_rva - rdata_rva;
    hybrid.rdata.put_u32(metadata + 4 * 2, (rdata_size - (code_map_rva - rdata_rva)) / 8);
    hybrid.rdata.put_u32(metadata + 4 * 12, (rdata_size - (entry_points_rva - rdata_rva)) / 12);
    hybrid.rdata.put_u32(metadata + 4 * 13, (rdata_size - (redirections_rva - rdata_rva)) / 8);
    const std::uint32_t table_size = rdata_size - dvrt_in_section - 8;
    hybrid.rdata.put_u32(dvrt_in_section + 4, table_size);
    hybrid.rdata.put_u32(dvrt_in_section + 16, table_size - 12);
    const std::uint32_t block = dvrt_in_section + 20;
    hybrid.rdata.put_u32(block + 4, table_size - 12);
    for (std::uint32_t at = block + 8; at + 2 <= rdata_size; at += 2) {
        hybrid.rdata.put_u16(at, static_cast<std::uint16_t>(0x8000 | (at & 0xffc)));
    }
    const std::vector<std::uint8_t> bytes = hybrid.build();
    const ImageBuffer image = ImageBuffer::copy_of(bytes.data(), bytes.size());
    expect_reads_linear(image, "hybrid tables and ARM64X fixups");
    const testpe::CapturedReport text = testpe::capture_report(image, false, false, RvaMap::Strategy::Automatic, true);
    EXPECT_FALSE(text.failure.has_value());
    // Every fixup was shown: the walk was not cut short.
    EXPECT_NE(text.text.find("        0x00000ffc ZEROFILL 4 bytes\n"), std::string::npos);
}

TEST(WorkBounds, ARepeatingTableStopsAtTheReadBudget) {
    // 2,000 descriptors sharing one list of 2,000 entries: 4,000,000 imports
    // from a 49 KB file. Under a read budget of 4 MB the report stops with
    // the read budget's failure before the report's budget of 20 MB.
    ImageBuffer image = buffer_of(testpe::overlapping_imports(2000, 2000));
    image.set_read_budget(4'000'000);
    const testpe::CapturedReport report = testpe::capture_report(image);
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->kind, Failure::ReadBudget);
    EXPECT_EQ(report.failure->value, 4'000'000u);
}

// How often `needle` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Demangling reads nothing of the file, but each name is charged to the
// file's meter as demangle() prices it: the reads of a report with
// --demangle are those without it, and that price for each name shown
// demangled, counted in the report itself.
TEST(WorkBounds, EveryDemanglingIsChargedToTheFilesMeter) {
    const std::string names[] = {testpe::nested_microsoft_name(microsoft_depth_room, 1024),
                                 testpe::nested_itanium_name(itanium_depth_room, 1000)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 8));
        const ReadMeter priced;
        const std::string text = *demangle(name, priced);
        const ImageBuffer files[] = {ImageBuffer::copy_of(testpe::object_naming({name}, 10).data().data(),
                                                          testpe::object_naming({name}, 10).size()),
                                     buffer_of(testpe::names_of_one_export(10, name))};
        for (const ImageBuffer& file : files) {
            const testpe::CapturedReport plain =
                testpe::capture_report(file, false, false, RvaMap::Strategy::Automatic, true);
            const testpe::CapturedReport demangled = testpe::capture_report(
                file, false, false, RvaMap::Strategy::Automatic, true, false, false, false, true);
            ASSERT_FALSE(demangled.failure.has_value());
            const std::size_t shown = occurrences(demangled.text, " (" + text + ")");
            EXPECT_GE(shown, 10u);
            EXPECT_EQ(demangled.reads, plain.reads + shown * priced.read());

            std::uint64_t plain_reads = 0, demangled_reads = 0;
            testpe::capture_json(file, false, RvaMap::Strategy::Automatic, false, false, &plain_reads);
            const std::string json = testpe::capture_json(file, false, RvaMap::Strategy::Automatic, false, false,
                                                          &demangled_reads, false, true);
            const std::size_t members = occurrences(json, "_demangled\":\"" + text + "\"");
            EXPECT_GE(members, 10u);
            EXPECT_EQ(demangled_reads, plain_reads + members * priced.read());
        }
    }
}

// 2,000 symbols of a 38 KB object that all name one Microsoft name nested
// to its room: once 2,000 demanglings, each printing its whole text again
// at every level. Now the file's budget stops the report after a few dozen,
// with the failure of any walk that passes it; its members' charges stop an
// archive the same way. Without --demangle the report is read once.
TEST(WorkBounds, NamesThatWouldCostMoreThanTheFilesBudgetStopTheReport) {
    const std::string name = testpe::nested_microsoft_name(microsoft_depth_room, 1024);
    const testpe::Bytes object = testpe::object_naming({name}, 2000);
    expect_reads_linear(ImageBuffer::copy_of(object.data().data(), object.size()), "an object without --demangle");
    const ImageBuffer file = ImageBuffer::copy_of(object.data().data(), object.size());

    const ReadMeter priced;
    const std::string text = *demangle(name, priced);
    const testpe::CapturedReport report =
        testpe::capture_report(file, false, false, RvaMap::Strategy::Automatic, true, false, false, false, true);
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->kind, Failure::ReadBudget);
    EXPECT_EQ(report.failure->value, read_budget(object.size()));
    // The budget was spent on the names shown, and the one that passed it.
    const std::size_t shown = occurrences(report.text, " (" + text + ")");
    EXPECT_GT(shown, 0u);
    EXPECT_LE(shown * priced.read(), read_budget(object.size()));
    EXPECT_GT((shown + 1) * priced.read() + 8 * object.size(), read_budget(object.size()));
    EXPECT_LE(file.meter().read(), read_budget(object.size()) + priced.read());

    ImageBuffer small = ImageBuffer::copy_of(object.data().data(), object.size());
    small.set_read_budget(200 * priced.read());
    const testpe::CapturedReport stopped =
        testpe::capture_report(small, false, false, RvaMap::Strategy::Automatic, true, false, false, false, true);
    ASSERT_TRUE(stopped.failure.has_value());
    EXPECT_EQ(stopped.failure->kind, Failure::ReadBudget);
    EXPECT_EQ(occurrences(stopped.text, " (" + text + ")"), 199u);

    // As an archive's member: the member's piece charges what its names
    // cost, and gives it back to the archive, whose budget then ends it.
    testpe::ArchiveFixture archive;
    archive.member("names.obj/", std::string_view(reinterpret_cast<const char*>(object.data().data()), object.size()));
    const ImageBuffer whole = archive.buffer();
    const testpe::CapturedReport members = testpe::capture_archive(whole, true);
    ASSERT_TRUE(members.failure.has_value());
    EXPECT_EQ(members.failure->kind, Failure::ReadBudget);
    const std::size_t archive_shown = occurrences(members.text, " (" + text + ")");
    EXPECT_GT(archive_shown, 0u);
    EXPECT_GE(members.reads, archive_shown * priced.read());
    EXPECT_LE(members.reads, read_budget(whole.size()) + priced.read());
}

TEST(RichHeader, ItsDansIsTheOneThreeMaskedZerosFollow) {
    // A decoy "DanS" among the entries (masked, but no zeros after it) is an
    // entry like any other; the header starts at the linker's.
    const testpe::Image image = testpe::long_rich_header(4);
    const ImageBuffer honest = buffer_of(image);
    const std::optional<RichHeader> found = find_rich_header(honest, image.e_lfanew);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->offset, 0x80u);
    EXPECT_EQ(found->entry_count, 4u);

    testpe::Bytes bytes = image.build();
    constexpr std::uint32_t key = 0x5a5a1234;
    bytes.put_u32(0x80 + 16 + 8 * 2, 0x536E6144 ^ key);  // entry 2's compid
    const ImageBuffer decoy = ImageBuffer::copy_of(bytes.data().data(), bytes.size());
    const std::optional<RichHeader> past_decoy = find_rich_header(decoy, image.e_lfanew);
    ASSERT_TRUE(past_decoy.has_value());
    EXPECT_EQ(past_decoy->offset, 0x80u);
    EXPECT_EQ(past_decoy->entry_count, 4u);
    EXPECT_EQ(rich_entry(decoy, *past_decoy, 2).product_id, 0x536E);
}

TEST(TlsCallbacks, AnAddressOutsideTheImageHasNoRva) {
    struct Case {
        std::uint64_t va, base;
        bool pe32_plus;
        std::optional<std::uint32_t> rva;
    } cases[] = {
        {0x140001000, 0x140000000, true, 0x1000},
        {0x240001000, 0x140000000, true, std::nullopt},  // once taken for 0x1000
        {0x13fff0000, 0x140000000, true, std::nullopt},
        {0x140000000 + 0xffffffffull, 0x140000000, true, 0xffffffffu},
        {0x00401000, 0x00400000, false, 0x1000},
        {0x00001000, 0x00400000, false, 0xffc01000u},  // wraps, as the address space does
    };
    for (const Case& c : cases) EXPECT_EQ(rva_of_address(c.va, c.base, c.pe32_plus), c.rva) << std::hex << c.va;
}

}  // namespace
}  // namespace quillon
