// --all: the tables in full on hand-placed images, each showing one thing the
// default report leaves out, and where a walk that leaves the file stops.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "e2e/expect.h"
#include "e2e/lab.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

constexpr unsigned certificate_slot = 4;
constexpr unsigned debug_slot = 6;
constexpr unsigned tls_slot = 9;
constexpr unsigned bound_import_slot = 11;
constexpr unsigned delay_import_slot = 13;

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
              "  [  10] 0x00001820\n" +
                  absent_blocks_from("Bound imports"));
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
              "  USER32.dll: TimeDateStamp 0x33333333 (1997-03-22 01:17:39 UTC)\n" +
                  absent_blocks_from("Delay-load imports"));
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
         "      IAT 0x00001304  #3\n" +
             absent_blocks_from("Debug directory")},
        {"RVAs", true,
         "Delay-load imports\n"
         "  late.dll: Attributes 0x00000001 (RVAs)\n"
         "    ModuleHandle 0x00001200, IAT 0x00001300, INT 0x00001400, BoundIAT 0x00000000, UnloadIAT "
         "0x00000000, TimeDateStamp 0x00000000\n"
         "      IAT 0x00001300  hint    66  LateFunc\n"
         "      IAT 0x00001304  #3\n" +
             absent_blocks_from("Debug directory")},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.what);
        Lab l;
        l.image.pe32_plus = false;
        l.image.Machine = 0x014c;
        l.image.ImageBase = 0x400000;
        const std::uint32_t base = c.rva_form ? 0 : 0x400000;
        l.directories = {{delay_import_slot, 0x1000}};
        l.data.put_u32(at(0x1000), c.rva_form ? 1 : 0);  // Attributes
        l.data.put_u32(at(0x1004), base + 0x1100);       // DllNameRVA
        l.data.put_u32(at(0x1008), base + 0x1200);       // ModuleHandleRVA
        l.data.put_u32(at(0x100c), base + 0x1300);       // ImportAddressTableRVA
        l.data.put_u32(at(0x1010), base + 0x1400);       // ImportNameTableRVA
        l.data.put_bytes(at(0x1100), std::string("late.dll\0", 9));
        l.data.put_u32(at(0x1400), base + 0x1500);  // by name
        l.data.put_u32(at(0x1404), 0x80000003);     // by ordinal
        l.data.put_u16(at(0x1500), 66);
        l.data.put_bytes(at(0x1502), std::string("LateFunc\0", 9));
        const Tail t = tail_of(l.build(), "Delay-load imports");
        EXPECT_EQ(t.text, c.tail);
        EXPECT_EQ(t.status, 0);
    }
}

// An import by ordinal from a DLL usually linked by ordinal alone carries
// the name its ordinal stands for, whatever the case of the DLL's name; any
// other DLL, or a name only beginning like one of those, carries none.
TEST(FullTables, ImportsByOrdinalWithTheirKnownNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"WS2_32.dll", "      IAT 0x00001308  #3 (closesocket)\n"},
        {"wsock32.DLL", "      IAT 0x00001308  #3 (closesocket)\n"},
        {"OleAut32.dll", "      IAT 0x00001308  #3 (SysReAllocString)\n"},
        {"late.dll", "      IAT 0x00001308  #3\n"},
        {"ws2_32.dll.and.more", "      IAT 0x00001308  #3\n"},
    };
    for (const auto& [dll, line] : cases) {
        SCOPED_TRACE(dll);
        Lab l;
        l.directories = {{delay_import_slot, 0x1000}};
        l.data.put_u32(at(0x1000), 1);       // Attributes: RVAs
        l.data.put_u32(at(0x1004), 0x1100);  // DllNameRVA
        l.data.put_u32(at(0x100c), 0x1300);  // ImportAddressTableRVA
        l.data.put_u32(at(0x1010), 0x1400);  // ImportNameTableRVA
        l.data.put_bytes(at(0x1100), dll + std::string(1, '\0'));
        l.data.put_u64(at(0x1400), 0x1500);                 // by name
        l.data.put_u64(at(0x1408), 0x8000000000000003ull);  // by ordinal
        l.data.put_bytes(at(0x1502), std::string("LateFunc\0", 9));
        const std::vector<std::uint8_t> bytes = l.build();
        const Tail t = tail_of(bytes, "Delay-load imports");
        EXPECT_EQ(t.text.substr(0, t.text.find("Debug directory")),
                  "Delay-load imports\n"
                  "  " +
                      dll +
                      ": Attributes 0x00000001 (RVAs)\n"
                      "    ModuleHandle 0x00000000, IAT 0x00001300, INT 0x00001400, BoundIAT 0x00000000, UnloadIAT "
                      "0x00000000, TimeDateStamp 0x00000000\n"
                      "      IAT 0x00001300  hint     0  LateFunc\n" +
                      line);
        EXPECT_EQ(t.status, 0);
        const RunResult json = run_quillon({"--json", write_temp_file("ordinal.dll", bytes)});
        const std::size_t named = json.out.find("\"ordinal_name\":");
        EXPECT_EQ(named != std::string::npos, line.find('(') != std::string::npos) << json.out;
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
    EXPECT_EQ(t.text.substr(0, t.text.find("Imports, in full")),
              "Sections, in full\n"
              "  [1] /4 = .verylongname: 0xc0000040 (CNT_INITIALIZED_DATA, MEM_READ, MEM_WRITE)\n"
              "  [2] /999999: 0xc0000040 (CNT_INITIALIZED_DATA, MEM_READ, MEM_WRITE)\n"
              "  [3] /x: 0xc0000040 (CNT_INITIALIZED_DATA, MEM_READ, MEM_WRITE)\n"
              "  [4] .d: 0x40000040 (CNT_INITIALIZED_DATA, MEM_READ)\n");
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
    EXPECT_EQ(e.text.substr(e.text.find("  Functions")),
              "  Functions       : 1073741824 entries in the address table, 0 names\n");
    EXPECT_EQ(e.err, offset_error(0x400 + 0x200));
    EXPECT_EQ(e.status, 1);

    Lab delays;  // descriptors up to the end of the file, none with a zero name
    delays.directories = {{delay_import_slot, 0x1000}};
    for (std::uint32_t rva = 0x1000; rva < 0x2000; rva += 4) delays.data.put_u32(at(rva), 0x1ff0);
    const Tail d = tail_of(delays.build(), "Delay-load imports");
    EXPECT_EQ(d.err, offset_error(0x1400));
    EXPECT_EQ(d.status, 1);
}

// The entries whose data is a few fixed fields: a repro hash, the extended
// DLL characteristics, the VC feature counts; then each of them with data
// too short to hold its fields, which shows nothing beyond the entry.
TEST(FullTables, DebugEntriesWithFixedFields) {
    Lab l;
    l.directories = {{debug_slot, 0x1000}};
    l.sizes = {{debug_slot, 6 * 28}};
    const auto entry = [&](unsigned index, std::uint32_t type, std::uint32_t size, std::uint32_t rva) {
        const std::uint32_t at_rva = 0x1000 + 28 * index;
        l.data.put_u32(at(at_rva) + 12, type);
        l.data.put_u32(at(at_rva) + 16, size);
        l.data.put_u32(at(at_rva) + 20, rva);
        l.data.put_u32(at(at_rva) + 24, static_cast<std::uint32_t>(at(rva) + 0x400));  // PointerToRawData
    };
    entry(0, 16, 4 + 8, 0x1100);  // REPRO: a length, then 8 bytes of hash
    entry(1, 20, 4, 0x1200);      // EX_DLLCHARACTERISTICS
    entry(2, 12, 20, 0x1300);     // VC_FEATURE
    entry(3, 16, 4 + 7, 0x1100);  // the hash's length past SizeOfData
    entry(4, 20, 3, 0x1200);
    entry(5, 12, 19, 0x1300);
    l.data.put_u32(at(0x1100), 8);
    l.data.put_bytes(at(0x1104), std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef, 0x00, 0x01, 0x02, 0xff});
    l.data.put_u32(at(0x1200), 0x41);  // CET_COMPAT, FORWARD_CFI_COMPAT
    const std::uint32_t counts[] = {1, 22, 21, 3, 20};
    for (std::size_t i = 0; i < 5; ++i) l.data.put_u32(at(0x1300) + 4 * i, counts[i]);
    const Tail t = tail_of(l.build(), "Debug directory");
    const std::string epoch = "TimeDateStamp 0x00000000 (unknown), Version 0.0\n";
    EXPECT_EQ(t.text.substr(0, t.text.find("TLS directory")),
              "Debug directory\n"
              "  [0] REPRO (16): " +
                  epoch +
                  "      SizeOfData 0x0000000c, AddressOfRawData 0x00001100, PointerToRawData 0x00000500\n"
                  "      repro hash deadbeef000102ff\n"
                  "  [1] EX_DLLCHARACTERISTICS (20): " +
                  epoch +
                  "      SizeOfData 0x00000004, AddressOfRawData 0x00001200, PointerToRawData 0x00000600\n"
                  "      extended DLL characteristics 0x00000041 (CET_COMPAT, FORWARD_CFI_COMPAT)\n"
                  "  [2] VC_FEATURE (12): " +
                  epoch +
                  "      SizeOfData 0x00000014, AddressOfRawData 0x00001300, PointerToRawData 0x00000700\n"
                  "      VC features: pre-VC++ 11.00 1, C/C++ 22, /GS 21, /sdl 3, guardN 20\n"
                  "  [3] REPRO (16): " +
                  epoch +
                  "      SizeOfData 0x0000000b, AddressOfRawData 0x00001100, PointerToRawData 0x00000500\n"
                  "  [4] EX_DLLCHARACTERISTICS (20): " +
                  epoch +
                  "      SizeOfData 0x00000003, AddressOfRawData 0x00001200, PointerToRawData 0x00000600\n"
                  "  [5] VC_FEATURE (12): " +
                  epoch + "      SizeOfData 0x00000013, AddressOfRawData 0x00001300, PointerToRawData 0x00000700\n");
    EXPECT_EQ(t.status, 0);
}

// A debug directory of three entries: an RSDS record whose path the entry's
// size cuts short, an NB10 record, and a type with no record.
TEST(FullTables, DebugEntriesWithTheirCodeViewRecords) {
    Lab l;
    l.directories = {{debug_slot, 0x1000}};
    l.sizes = {{debug_slot, 3 * 28}};
    const auto entry = [&](std::uint32_t at_rva, std::uint32_t type, std::uint32_t size, std::uint32_t rva) {
        l.data.put_u32(at(at_rva) + 4, 0x6ac9cc7e);  // TimeDateStamp
        l.data.put_u32(at(at_rva) + 12, type);
        l.data.put_u32(at(at_rva) + 16, size);
        l.data.put_u32(at(at_rva) + 20, rva);
        l.data.put_u32(at(at_rva) + 24, static_cast<std::uint32_t>(at(rva) + 0x400));  // PointerToRawData
    };
    entry(0x1000, 2, 24 + 7, 0x1100);  // the path's first 7 bytes only
    entry(0x101c, 2, 16 + 9, 0x1200);
    entry(0x1038, 13, 0x10, 0x1300);  // POGO
    l.data.put_bytes(at(0x1100), std::string("RSDS", 4));
    const std::uint8_t guid[16] = {0x04, 0xbb, 0x41, 0xb5, 0x47, 0x23, 0xc2, 0x1c,
                                   0xa6, 0x4d, 0x03, 0xd5, 0xc5, 0x43, 0xce, 0xf0};
    l.data.put_bytes(at(0x1104), std::vector<std::uint8_t>(guid, guid + 16));
    l.data.put_u32(at(0x1114), 42);
    l.data.put_bytes(at(0x1118), std::string("C:\\b\\app.pdb\0", 13));
    l.data.put_bytes(at(0x1200), std::string("NB10", 4));
    l.data.put_u32(at(0x1208), 0x3a1b2c3d);
    l.data.put_u32(at(0x120c), 3);
    l.data.put_bytes(at(0x1210), std::string("old.pdb\0", 8));
    const Tail t = tail_of(l.build(), "Debug directory");
    EXPECT_EQ(t.text,
              "Debug directory\n"
              "  [0] CODEVIEW (2): TimeDateStamp 0x6ac9cc7e (2026-10-10 05:26:22 UTC), Version 0.0\n"
              "      SizeOfData 0x0000001f, AddressOfRawData 0x00001100, PointerToRawData 0x00000500\n"
              "      RSDS {B541BB04-2347-1CC2-A64D-03D5C543CEF0}, Age 42, PDB 'C:\\b\\ap', symbol server key "
              "B541BB0423471CC2A64D03D5C543CEF02A\n"
              "  [1] CODEVIEW (2): TimeDateStamp 0x6ac9cc7e (2026-10-10 05:26:22 UTC), Version 0.0\n"
              "      SizeOfData 0x00000019, AddressOfRawData 0x00001200, PointerToRawData 0x00000600\n"
              "      NB10 signature 0x3a1b2c3d, Age 3, PDB 'old.pdb', symbol server key 3A1B2C3D3\n"
              "  [2] POGO (13): TimeDateStamp 0x6ac9cc7e (2026-10-10 05:26:22 UTC), Version 0.0\n"
              "      SizeOfData 0x00000010, AddressOfRawData 0x00001300, PointerToRawData 0x00000700\n" +
                  absent_blocks_from("TLS directory"));
    EXPECT_EQ(t.status, 0);
}

TEST(FullTables, TlsCallbacksUpToTheZeroEntry) {
    Lab l;  // PE32+ at 0x140000000
    l.directories = {{tls_slot, 0x1000}};
    l.data.put_u64(at(0x1000), 0x140001800);  // StartAddressOfRawData
    l.data.put_u64(at(0x1008), 0x140001808);  // EndAddressOfRawData
    l.data.put_u64(at(0x1010), 0x140001900);  // AddressOfIndex
    l.data.put_u64(at(0x1018), 0x140001100);  // AddressOfCallBacks
    l.data.put_u32(at(0x1024), 0x00300000);   // Characteristics (alignment)
    l.data.put_u64(at(0x1100), 0x140001234);
    l.data.put_u64(at(0x1108), 0x140001250);
    const Tail t = tail_of(l.build(), "TLS directory");
    EXPECT_EQ(t.text,
              "TLS directory\n"
              "  StartAddressOfRawData : 0x0000000140001800\n"
              "  EndAddressOfRawData   : 0x0000000140001808\n"
              "  AddressOfIndex        : 0x0000000140001900\n"
              "  AddressOfCallBacks    : 0x0000000140001100\n"
              "  SizeOfZeroFill        : 0x00000000\n"
              "  Characteristics       : 0x00300000\n"
              "  callback 0x0000000140001234 (RVA 0x00001234)\n"
              "  callback 0x0000000140001250 (RVA 0x00001250)\n"
              "Load configuration: (none)\n"
              "Base relocations: (none)\n"
              "Exception directory: (none)\n"
              "Resources: (none)\n"
              "CLR header: (none)\n"
              "Certificate table: (none)\n"
              "Rich header: (none)\n"
              "Overlay: (none)\n"
              "COFF symbol table: (none)\n"
              "Warnings\n"
              "  tls_callbacks: 2 callbacks at 0x140001100, run before the entry point\n");
    EXPECT_EQ(t.status, 0);

    // A callback list that runs to the end of the file without its zero.
    Lab endless;
    endless.directories = {{tls_slot, 0x1000}};
    endless.data.put_u64(at(0x1018), 0x140001100);
    for (std::uint32_t rva = 0x1100; rva < 0x2000; rva += 8) endless.data.put_u64(at(rva), 0x140001234);
    const Tail e = tail_of(endless.build(), "TLS directory");
    EXPECT_EQ(e.err, offset_error(0x1400));
    EXPECT_EQ(e.status, 1);
}

TEST(FullTables, TheOverlayWithTheCertificateTableApart) {
    Lab l;
    l.image.overlay.assign(0x300, 0x5a);           // after the section's raw data at 0x400-0x1400
    l.directories = {{certificate_slot, 0x1500}};  // a file offset
    l.sizes = {{certificate_slot, 0x200}};
    const Tail t = tail_of(l.build(), "Overlay");
    EXPECT_EQ(t.text,
              "Overlay: 768 bytes at offset 0x00001400, of which the certificate table: 512 bytes at offset "
              "0x00001500\n" +
                  absent_blocks_from("COFF symbol table"));
    EXPECT_EQ(t.status, 0);
}

// Every field of the DOS header, each read at its own offset: the 29
// 16-bit words before e_lfanew numbered 0x0101, 0x0202... in the file.
TEST(FullTables, TheDosHeaderInFull) {
    Lab l;
    l.patch = [](Bytes& file) {
        for (std::size_t word = 1; word < 30; ++word) file.put_u16(2 * word, static_cast<std::uint16_t>(0x0101 * word));
    };
    const RunResult r = run_quillon({"--all", write_temp_file("dos.dll", l.build())});
    EXPECT_EQ(r.out.substr(0, r.out.find("File header, in full")),
              "DOS header, in full\n"
              "  e_magic                     : 0x5a4d\n"
              "  e_cblp                      : 0x0101\n"
              "  e_cp                        : 0x0202\n"
              "  e_crlc                      : 0x0303\n"
              "  e_cparhdr                   : 0x0404\n"
              "  e_minalloc                  : 0x0505\n"
              "  e_maxalloc                  : 0x0606\n"
              "  e_ss                        : 0x0707\n"
              "  e_sp                        : 0x0808\n"
              "  e_csum                      : 0x0909\n"
              "  e_ip                        : 0x0a0a\n"
              "  e_cs                        : 0x0b0b\n"
              "  e_lfarlc                    : 0x0c0c\n"
              "  e_ovno                      : 0x0d0d\n"
              "  e_res                       : 0x0e0e 0x0f0f 0x1010 0x1111\n"
              "  e_oemid                     : 0x1212\n"
              "  e_oeminfo                   : 0x1313\n"
              "  e_res2                      : 0x1414 0x1515 0x1616 0x1717 0x1818 0x1919 0x1a1a 0x1b1b 0x1c1c 0x1d1d\n"
              "  e_lfanew                    : 0x00000080\n");
    EXPECT_EQ(r.status, 0);
}

// Each data directory with what holds it: a section (read before the table
// is printed), the headers, no section, or for the certificate table a file
// offset; an empty entry holds nothing.
TEST(FullTables, DataDirectoriesWithWhatHoldsEach) {
    Lab l;
    l.image.overlay.assign(0x10, 0);
    l.directories = {{debug_slot, 0x1010}, {tls_slot, 0x200}, {bound_import_slot, 0x9000}, {certificate_slot, 0x1400}};
    l.sizes = {{debug_slot, 0x1c}, {tls_slot, 0x28}, {bound_import_slot, 0x8}, {certificate_slot, 0x10}};
    const Tail t = tail_of(l.build(), "Data directories");
    EXPECT_EQ(t.text.substr(0, t.text.find("Sections (")),
              "Data directories\n"
              "  #  name            VirtualAddress Size       held by\n"
              "   0 export          0x00000000     0x00000000 -\n"
              "   1 import          0x00000000     0x00000000 -\n"
              "   2 resource        0x00000000     0x00000000 -\n"
              "   3 exception       0x00000000     0x00000000 -\n"
              "   4 certificate     0x00001400     0x00000010 (a file offset, not an RVA)\n"
              "   5 base_relocation 0x00000000     0x00000000 -\n"
              "   6 debug           0x00001010     0x0000001c .d\n"
              "   7 architecture    0x00000000     0x00000000 -\n"
              "   8 global_ptr      0x00000000     0x00000000 -\n"
              "   9 tls             0x00000200     0x00000028 (the headers)\n"
              "  10 load_config     0x00000000     0x00000000 -\n"
              "  11 bound_import    0x00009000     0x00000008 (no section)\n"
              "  12 iat             0x00000000     0x00000000 -\n"
              "  13 delay_import    0x00000000     0x00000000 -\n"
              "  14 clr_runtime     0x00000000     0x00000000 -\n"
              "  15 reserved        0x00000000     0x00000000 -\n");
}

// The COFF symbol table that GNU ld leaves past the sections is a part of
// the overlay of its own, with its string table (whose first 4 bytes give its
// size), and only where the whole of it lies in the file.
TEST(FullTables, TheOverlayWithTheSymbolTableApart) {
    constexpr std::uint32_t overlay_start = 0x1400;  // after the section's raw data at 0x400-0x1400
    constexpr std::uint32_t symbol_size = 18;
    struct Case {
        const char* what;
        std::uint32_t pointer, symbols, strings_size;  // strings_size: the string table's first 4 bytes
        bool certificates;                             // a certificate table of 0x40 bytes at 0x1600
        std::string expected;
    };
    const std::string overlay = "Overlay: 768 bytes at offset 0x00001400";
    const Case cases[] = {
        {"symbols and strings", overlay_start, 10, 0x20, false,
         overlay + ", of which the COFF symbol table: 212 bytes at offset 0x00001400\n"},
        {"no string table past the symbols: the symbols alone", overlay_start + 0x300 - 18 * 4, 4, 0, false,
         overlay + ", of which the COFF symbol table: 72 bytes at offset 0x000016b8\n"},
        {"a string table size under 4: the symbols alone", overlay_start, 2, 3, false,
         overlay + ", of which the COFF symbol table: 36 bytes at offset 0x00001400\n"},
        {"a string table running past the end: the symbols alone", overlay_start, 2, 0x1000, false,
         overlay + ", of which the COFF symbol table: 36 bytes at offset 0x00001400\n"},
        {"symbols running past the end: none", overlay_start, 0x100, 4, false, overlay + "\n"},
        {"no symbols", overlay_start, 0, 4, false, overlay + "\n"},
        {"inside a section: not the overlay's", 0x400, 2, 4, false, overlay + "\n"},
        {"with the certificate table", overlay_start, 2, 4, true,
         overlay + ", of which the COFF symbol table: 40 bytes at offset 0x00001400, the certificate table: 64 bytes "
                   "at offset 0x00001600\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lab l;
        l.image.overlay.assign(0x300, 0);
        l.image.PointerToSymbolTable = c.pointer;
        if (c.certificates) {
            l.directories = {{certificate_slot, 0x1600}};
            l.sizes = {{certificate_slot, 0x40}};
        }
        l.patch = [&](Bytes& file) {
            const std::size_t file_header = l.image.e_lfanew + 4;
            file.put_u32(file_header + file_field::NumberOfSymbols, c.symbols);
            const std::size_t strings = std::size_t{c.pointer} + std::size_t{c.symbols} * symbol_size;
            if (c.strings_size != 0 && strings + 4 <= file.size()) file.put_u32(strings, c.strings_size);
        };
        const Tail t = tail_of(l.build(), "Overlay");
        EXPECT_EQ(t.text.substr(0, t.text.find('\n') + 1), c.expected);
        // The symbol table's own block follows.
        EXPECT_EQ(t.text.substr(t.text.find('\n') + 1, 19), "COFF symbol table: ");
        EXPECT_EQ(t.status, 0);
    }
}

// A Rich header between the DOS header and the PE header (e_lfanew moved
// to 0x100 to make room), its entries masked with `key`.
std::vector<std::uint8_t> with_rich_header(std::uint32_t key) {
    Lab l;
    l.image.e_lfanew = 0x100;
    l.patch = [key](Bytes& file) {
        const std::uint32_t entries[][2] = {{(0x0104u << 16) | 30729, 12}, {(0x0001u << 16) | 0, 3}};
        std::size_t at = 0x80;
        file.put_u32(at, 0x536E6144 ^ key);  // "DanS"
        for (int i = 1; i < 4; ++i) file.put_u32(at + 4 * i, key);
        at += 16;
        for (const auto& entry : entries) {
            file.put_u32(at, entry[0] ^ key);
            file.put_u32(at + 4, entry[1] ^ key);
            at += 8;
        }
        file.put_bytes(at, std::string("Rich", 4));
        file.put_u32(at + 4, key);
    };
    return l.build();
}

TEST(FullTables, TheRichHeaderAndWhetherItsKeyIsTheChecksum) {
    // The checksum does not depend on the key, so the key a first run computes
    // is the one that matches.
    const RunResult first = run_quillon({"--all", write_temp_file("rich.dll", with_rich_header(0x12345678))});
    const std::string mismatch = "Rich header: at 0x00000080, key 0x12345678 (does not match the checksum 0x";
    const std::size_t at = first.out.find(mismatch);
    ASSERT_NE(at, std::string::npos) << first.out;
    const std::uint32_t computed =
        static_cast<std::uint32_t>(std::stoul(first.out.substr(at + mismatch.size(), 8), nullptr, 16));
    EXPECT_NE(first.out.find("  product 0x0104 build 30729 count 12\n  product 0x0001 build     0 count 3\n"),
              std::string::npos);

    const Tail t = tail_of(with_rich_header(computed), "Rich header");
    EXPECT_EQ(t.text, "Rich header: at 0x00000080, key 0x" + hex(computed, 8) +
                          " (matches the checksum)\n"
                          "  product 0x0104 build 30729 count 12\n"
                          "  product 0x0001 build     0 count 3\n" +
                          absent_blocks_from("Overlay"));
}

TEST(FullTables, CertificateEntriesRelocationBlocksAndFunctionEntries) {
    Lab l;
    l.image.overlay.assign(0x40, 0);
    l.directories = {{certificate_slot, 0x1400}, {5, 0x1000}, {3, 0x1800}};
    l.sizes = {{certificate_slot, 0x40}, {5, 0x1c}, {3, 36}};
    l.patch = [](Bytes& file) {
        file.put_u32(0x1400, 0x11);  // 17 bytes: the next entry at the next multiple of 8
        file.put_u16(0x1404, 0x0200);
        file.put_u16(0x1406, 2);
        file.put_u32(0x1418, 4);  // too short to be an entry: the last one
        file.put_u16(0x141c, 0x0100);
        file.put_u16(0x141e, 1);
    };
    // One block of 4 entries, then one whose SizeOfBlock is 0, which ends the walk.
    l.data.put_u32(at(0x1000), 0x3000);
    l.data.put_u32(at(0x1004), 16);
    const std::uint16_t entries[] = {0xa010, 0xa018, 0x3020, 0x0000};
    for (std::size_t i = 0; i < 4; ++i) l.data.put_u16(at(0x1008) + 2 * i, entries[i]);
    l.data.put_u32(at(0x1010), 0x4000);
    l.data.put_u32(at(0x1014), 0);
    const Tail t = tail_of(l.build(), "Base relocations");
    EXPECT_EQ(t.text,
              "Base relocations\n"
              "  page 0x00003000: 4 entries (ABSOLUTE 1, HIGHLOW 1, DIR64 2)\n"
              "  1 blocks, ABSOLUTE 1, HIGHLOW 1, DIR64 2\n"
              "Exception directory\n"
              "  3 function entries of 12 bytes\n"
              "Resources: (none)\n"
              "CLR header: (none)\n"
              "Certificate table: 64 bytes at file offset 0x00001400\n"
              "  [0] offset 0x00001400, dwLength 0x00000011, wRevision 0x0200 (2.0), wCertificateType 2 "
              "(PKCS_SIGNED_DATA)\n"
              "  [1] offset 0x00001418, dwLength 0x00000004, wRevision 0x0100 (1.0), wCertificateType 1 (X509)\n"
              "Rich header: (none)\n"
              "Overlay: 64 bytes at offset 0x00001400, of which the certificate table: 64 bytes at offset "
              "0x00001400\n" +
                  absent_blocks_from("COFF symbol table"));
    EXPECT_EQ(t.status, 0);
}

// A managed assembly that Mono ships (Debian's libmono-corlib4.5-dll): what
// every .NET 4 assembly's headers say.
TEST(FullTables, AManagedAssemblysClrHeaderAndMetadataStreams) {
    const std::string assembly = "/usr/lib/mono/4.5/mscorlib.dll";
    if (runs_under_runner() || !std::ifstream(assembly)) GTEST_SKIP() << "Mono's mscorlib.dll is not installed";
    const RunResult r = run_quillon({"--all", assembly});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t start = r.out.find("CLR header\n");
    ASSERT_NE(start, std::string::npos) << r.out;
    const std::string block = r.out.substr(start, r.out.find("Certificate table") - start);
    for (const char* fact :
         {"  cb                      : 72\n", "  RuntimeVersion          : 2.5\n", "(ILONLY)",
          ": version 'v4.0.30319' (1.1), 5 streams\n", "    #~        offset ", "    #Strings  offset ",
          "    #US       offset ", "    #GUID     offset ", "    #Blob     offset "}) {
        EXPECT_NE(block.find(fact), std::string::npos) << fact << " not in\n" << block;
    }
}

// One image that draws every exact finding there is but the TLS ones.
TEST(FullTables, WarningsWithTheirEvidence) {
    Lab l;
    l.image.AddressOfEntryPoint = 0x9000;  // in no section
    l.image.SizeOfImage = 0x2100;          // not a multiple of 0x1000
    l.image.SizeOfHeaders = 0x100;         // the section table ends past it
    l.image.export_rva = 0x8000;           // in no section
    // Writable and executable, and overlapping .d in memory and in the file.
    l.image.add_section(".wx", 0x1800, {1}, 0xe0000020).VirtualSize = 0x1000;
    // Point .wx's raw data into the middle of .d's, at 0x400-0x1400.
    const std::size_t wx_row = l.image.section_table_offset();
    l.patch = [wx_row](Bytes& file) { file.put_u32(wx_row + section_field::PointerToRawData, 0x700); };
    const std::vector<std::uint8_t> bytes = l.build();
    const Tail t = tail_of(bytes, "Warnings");
    EXPECT_EQ(t.text,
              "Warnings\n"
              "  entry_point_outside_sections: AddressOfEntryPoint 0x9000\n"
              "  writable_and_executable_section: [1] .wx, Characteristics 0xe0000020\n"
              "  sections_overlap_in_memory: [2] .d at 0x1000-0x2000 and [1] .wx 0x1800-0x2800\n"
              "  sections_overlap_in_file: [2] .d at file offsets 0x400-0x1400 and [1] .wx 0x700-0x900\n"
              "  size_of_image_inconsistent: SizeOfImage 0x2100, SectionAlignment 0x1000, the sections end at 0x2800\n"
              "  size_of_headers_inconsistent: SizeOfHeaders 0x100, FileAlignment 0x200, the section table ends at "
              "0x1d8\n"
              "  directory_outside_sections: export directory at RVA 0x8000\n");
    EXPECT_EQ(t.status, 0);
}

}  // namespace
}  // namespace testpe
