// --all: the tables in full on hand-placed images, each showing one thing the
// default report leaves out, and where a walk that leaves the file stops.
#include <gtest/gtest.h>

#include <functional>

#include "e2e/expect.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

// One section ".d" holding RVAs [0x1000, 0x2000) at file offsets
// [0x400, 0x1400).
constexpr std::uint32_t section_rva = 0x1000;
constexpr std::size_t at(std::uint32_t rva) { return rva - section_rva; }

constexpr unsigned bound_import_slot = 11;
constexpr unsigned delay_import_slot = 13;

struct Lab {
    Image image;
    Bytes data;
    std::vector<std::pair<unsigned, std::uint32_t>> directories;  // slot, RVA
    std::function<void(Bytes&)> patch = [](Bytes&) {};             // on the built file

    std::vector<std::uint8_t> build() {
        data.resize(0x1000);
        image.add_section(".d", section_rva, data.data(), data_characteristics);
        Bytes file = image.build();
        const std::size_t table = image.optional_header_offset() +
                                  (image.pe32_plus ? optional_field::DataDirectory64 : optional_field::DataDirectory32);
        for (const auto& [slot, rva] : directories) file.put_u32(table + 8 * slot, rva);
        patch(file);
        return file.data();
    }
};

// The text from `marker` on, of the report of `bytes` with --all.
struct Tail {
    std::string text;
    std::string err;
    int status;
};
Tail tail_of(const std::vector<std::uint8_t>& bytes, const std::string& marker) {
    const RunResult r = run_quillon({"--all", "--color", "never", write_temp_file("full.dll", bytes)});
    const std::size_t start = r.out.find(marker);
    EXPECT_NE(start, std::string::npos) << r.out;
    return {start == std::string::npos ? r.out : r.out.substr(start), r.err, r.status};
}

TEST(FullTables, TheExportAddressTableByOrdinalWithNamesAndForwarders) {
    Lab l;
    l.image.export_rva = 0x1000;
    l.image.export_size = 0x600;  // the forwarder strings lie inside it
    l.data.put_u32(at(0x1000) + export_field::Name, 0x1100);
    l.data.put_u32(at(0x1000) + export_field::Base, 5);
    l.data.put_u32(at(0x1000) + export_field::NumberOfFunctions, 6);
    l.data.put_u32(at(0x1000) + export_field::NumberOfNames, 3);
    l.data.put_u32(at(0x1000) + export_field::AddressOfFunctions, 0x1200);
    l.data.put_u32(at(0x1000) + export_field::AddressOfNames, 0x1300);
    l.data.put_u32(at(0x1000) + export_field::AddressOfNameOrdinals, 0x1340);
    l.data.put_bytes(at(0x1100), std::string("lab.dll\0", 8));
    const std::uint32_t functions[] = {0x1800, 0, 0x1500, 0x1810, 0x1580, 0x1820};
    for (std::size_t i = 0; i < 6; ++i) l.data.put_u32(at(0x1200) + 4 * i, functions[i]);
    // Two names for the first entry, one for the forwarder.
    const std::pair<std::uint32_t, std::uint16_t> names[] = {{0x1400, 0}, {0x1410, 0}, {0x1420, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        l.data.put_u32(at(0x1300) + 4 * i, names[i].first);
        l.data.put_u16(at(0x1340) + 2 * i, names[i].second);
    }
    l.data.put_bytes(at(0x1400), std::string("b_two\0", 6));
    l.data.put_bytes(at(0x1410), std::string("a_one\0", 6));
    l.data.put_bytes(at(0x1420), std::string("fwd\0", 4));
    l.data.put_bytes(at(0x1500), std::string("OTHER.func\0", 11));
    l.data.put_bytes(at(0x1580), std::string("NTDLL.#12\0", 10));
    const Tail t = tail_of(l.build(), "Exports, in full");
    EXPECT_EQ(t.text,
              "Exports, in full\n"
              "  Name            : lab.dll\n"
              "  TimeDateStamp   : 0x00000000 (unknown)\n"
              "  Version         : 0.0\n"
              "  Base            : 5\n"
              "  Functions       : 6 entries in the address table, 3 names\n"
              "  [   5] 0x00001800 b_two, a_one\n"  // the empty slot, ordinal 6, is passed over
              "  [   7] 0x00001500 -> OTHER.func fwd\n"
              "  [   8] 0x00001810\n"
              "  [   9] 0x00001580 -> NTDLL.#12\n"
              "  [  10] 0x00001820\n"
              "Imports, in full: (none)\n"
              "Bound imports: (none)\n"
              "Delay-load imports: (none)\n");
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
}

TEST(FullTables, BoundImportsInTheHeadersWithTheirForwarders) {
    Lab l;
    l.directories = {{bound_import_slot, 0x300}};
    l.patch = [](Bytes& file) {
        // Below SizeOfHeaders (0x400), where no section maps the RVA: the
        // RVA is the file offset.
        const std::uint32_t descriptors[][3] = {
            {0x11111111, 0x20, 1}, {0x22222222, 0x30, 0}, {0x33333333, 0x40, 0}, {0, 0, 0}};
        for (std::size_t i = 0; i < 4; ++i) {
            file.put_u32(0x300 + 8 * i, descriptors[i][0]);
            file.put_u16(0x300 + 8 * i + 4, static_cast<std::uint16_t>(descriptors[i][1]));
            file.put_u16(0x300 + 8 * i + 6, static_cast<std::uint16_t>(descriptors[i][2]));
        }
        file.put_bytes(0x320, std::string("KERNEL32.dll", 12));
        file.put_bytes(0x330, std::string("NTDLL.DLL", 9));
        file.put_bytes(0x340, std::string("USER32.dll", 10));
    };
    const Tail t = tail_of(l.build(), "Bound imports");
    EXPECT_EQ(t.text,
              "Bound imports\n"
              "  KERNEL32.dll: TimeDateStamp 0x11111111 (1979-01-28 00:25:53 UTC)\n"
              "      forwards to NTDLL.DLL: TimeDateStamp 0x22222222 (1988-02-24 00:51:46 UTC)\n"
              "  USER32.dll: TimeDateStamp 0x33333333 (1997-03-22 01:17:39 UTC)\n"
              "Delay-load imports: (none)\n");
    EXPECT_EQ(t.status, 0);
}

struct DelayCase {
    const char* what;
    bool rva_form;
    std::string tail;
};

// The old form holds virtual addresses, the new one RVAs; both lead to the
// same functions.
TEST(FullTables, DelayLoadImportsInBothForms) {
    const DelayCase cases[] = {
        {"virtual addresses", false,
         "Delay-load imports\n"
         "  late.dll: Attributes 0x00000000 (virtual addresses)\n"
         "    ModuleHandle 0x00401200, IAT 0x00401300, INT 0x00401400, BoundIAT 0x00000000, UnloadIAT "
         "0x00000000, TimeDateStamp 0x00000000\n"
         "      IAT 0x00001300  hint    66  LateFunc\n"
         "      IAT 0x00001304  #3\n"},
        {"RVAs", true,
         "Delay-load imports\n"
         "  late.dll: Attributes 0x00000001 (RVAs)\n"
         "    ModuleHandle 0x00001200, IAT 0x00001300, INT 0x00001400, BoundIAT 0x00000000, UnloadIAT "
         "0x00000000, TimeDateStamp 0x00000000\n"
         "      IAT 0x00001300  hint    66  LateFunc\n"
         "      IAT 0x00001304  #3\n"},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.what);
        Lab l;
        l.image.pe32_plus = false;
        l.image.Machine = 0x014c;
        l.image.ImageBase = 0x400000;
        const std::uint32_t base = c.rva_form ? 0 : 0x400000;
        l.directories = {{delay_import_slot, 0x1000}};
        l.data.put_u32(at(0x1000), c.rva_form ? 1 : 0);          // Attributes
        l.data.put_u32(at(0x1004), base + 0x1100);               // DllNameRVA
        l.data.put_u32(at(0x1008), base + 0x1200);               // ModuleHandleRVA
        l.data.put_u32(at(0x100c), base + 0x1300);               // ImportAddressTableRVA
        l.data.put_u32(at(0x1010), base + 0x1400);               // ImportNameTableRVA
        l.data.put_bytes(at(0x1100), std::string("late.dll\0", 9));
        l.data.put_u32(at(0x1400), base + 0x1500);               // by name
        l.data.put_u32(at(0x1404), 0x80000003);                  // by ordinal
        l.data.put_u16(at(0x1500), 66);
        l.data.put_bytes(at(0x1502), std::string("LateFunc\0", 9));
        const Tail t = tail_of(l.build(), "Delay-load imports");
        EXPECT_EQ(t.text, c.tail);
        EXPECT_EQ(t.status, 0);
    }
}

TEST(FullTables, LongSectionNamesFromTheStringTable) {
    Lab l;
    l.image.sections.clear();
    l.image.add_section("/4", 0x3000, {1}, data_characteristics).VirtualSize = 0x10;
    l.image.add_section("/999999", 0x4000, {1}, data_characteristics).VirtualSize = 0x10;  // past the table
    l.image.add_section("/x", 0x5000, {1}, data_characteristics).VirtualSize = 0x10;       // not a number
    std::vector<std::uint8_t> bytes = l.build();
    // The string table after a symbol table of no symbols, at the end.
    const std::uint32_t table = static_cast<std::uint32_t>(bytes.size());
    Bytes file(bytes);
    file.put_u32(table, 4 + 14);
    file.put_bytes(table + 4, std::string(".verylongname\0", 14));
    file.put_u32(0x80 + 4 + file_field::PointerToSymbolTable, table);
    const Tail t = tail_of(file.data(), "Sections, in full");
    EXPECT_EQ(t.text.substr(0, t.text.find("Exports, in full")),
              "Sections, in full\n"
              "  [1] /4 = .verylongname: 0xc0000040 (CNT_INITIALIZED_DATA, MEM_READ, MEM_WRITE)\n"
              "  [2] /999999: 0xc0000040 (CNT_INITIALIZED_DATA, MEM_READ, MEM_WRITE)\n"
              "  [3] /x: 0xc0000040 (CNT_INITIALIZED_DATA, MEM_READ, MEM_WRITE)\n"
              "  [4] .d: 0xc0000040 (CNT_INITIALIZED_DATA, MEM_READ, MEM_WRITE)\n");
    EXPECT_EQ(t.status, 0);
}

// Tables that claim more than the file holds stop with the offset error, the
// lines before them kept, and allocate nothing from the claim.
TEST(FullTables, WalksThatLeaveTheFileStopWithTheOffsetError) {
    Lab exports;
    exports.image.export_rva = 0x1000;
    exports.data.put_u32(at(0x1000) + export_field::NumberOfFunctions, 0x40000000);
    exports.data.put_u32(at(0x1000) + export_field::AddressOfFunctions, 0x1200);
    const Tail e = tail_of(exports.build(), "Exports, in full");
    EXPECT_EQ(e.text.substr(e.text.find("  Functions")), "  Functions       : 1073741824 entries in the address table, 0 names\n");
    EXPECT_EQ(e.err, offset_error(0x400 + 0x200));
    EXPECT_EQ(e.status, 1);

    Lab delays;  // descriptors up to the end of the file, none with a zero name
    delays.directories = {{delay_import_slot, 0x1000}};
    for (std::uint32_t rva = 0x1000; rva < 0x2000; rva += 4) delays.data.put_u32(at(rva), 0x1ff0);
    const Tail d = tail_of(delays.build(), "Delay-load imports");
    EXPECT_EQ(d.err, offset_error(0x1400));
    EXPECT_EQ(d.status, 1);
}

}  // namespace
}  // namespace testpe
