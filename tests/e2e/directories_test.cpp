// The import and export walks on hand-placed tables: what is listed, what is
// passed over, and where a run that leaves the file stops.
#include <gtest/gtest.h>

#include <functional>

#include "e2e/expect.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

// One section ".d" holding RVAs [0x1000, 0x2000) at file offsets
// [0x400, 0x1400); the file ends with it.
constexpr std::uint32_t section_rva = 0x1000;
constexpr std::uint32_t section_size = 0x1000;
constexpr std::uint32_t section_raw = 0x400;
// Gives the file position of an RVA, for the expected error texts: 0x1ff0 gives 0x13f0, and
// 0x2000, one past the section, gives 0x1400, the size of the file.
constexpr std::uint64_t file_offset(std::uint32_t rva) { return rva - section_rva + section_raw; }

// Collects the bytes of one case and turns them into an image. Positions are given as RVAs, the
// same numbers the tables themselves hold. Bytes a case does not write count as zero, and the
// cases lean on that: the blank descriptor after the last written one ends the import walk.
struct Lab {
    bool pe32_plus = false;
    std::uint32_t import_rva = 0;
    std::uint32_t export_rva = 0;
    Bytes data;

    // An index into `data`, not into the file. The range is not checked: an RVA under 0x1000 would
    // wrap to a huge index.
    std::size_t at(std::uint32_t rva) const { return rva - section_rva; }
    // Sets three of the five fields. A descriptor is 20 bytes, so neighbours lie 0x14 apart:
    // 0x1100, 0x1114, 0x1128.
    void descriptor(std::uint32_t rva, std::uint32_t original_first_thunk, std::uint32_t name,
                    std::uint32_t first_thunk) {
        data.put_u32(at(rva) + import_field::OriginalFirstThunk, original_first_thunk);
        data.put_u32(at(rva) + import_field::Name, name);
        data.put_u32(at(rva) + import_field::FirstThunk, first_thunk);
    }
    // Entries of the image's width from `rva` on; the caller adds the 0.
    void thunks(std::uint32_t rva, const std::vector<std::uint64_t>& entries) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The width is read at the time of the call, so a case must set pe32_plus before it
            // writes its thunks.
            if (pe32_plus) {
                data.put_u64(at(rva) + 8 * i, entries[i]);
            } else {
                data.put_u32(at(rva) + 4 * i, static_cast<std::uint32_t>(entries[i]));
            }
        }
    }
    // Adds no NUL; the zero bytes behind the text end it, unless it reaches the end of the
    // section.
    void text(std::uint32_t rva, const std::string& bytes) { data.put_bytes(at(rva), bytes); }
    // Leaves AddressOfFunctions unset: the expected lines show ordinals and names, no addresses.
    void export_directory(std::uint32_t rva, std::uint32_t base, std::uint32_t functions, std::uint32_t names,
                          std::uint32_t names_rva, std::uint32_t ordinals_rva) {
        data.put_u32(at(rva) + export_field::Base, base);
        data.put_u32(at(rva) + export_field::NumberOfFunctions, functions);
        data.put_u32(at(rva) + export_field::NumberOfNames, names);
        data.put_u32(at(rva) + export_field::AddressOfNames, names_rva);
        data.put_u32(at(rva) + export_field::AddressOfNameOrdinals, ordinals_rva);
    }

    std::vector<std::uint8_t> build() {
        // Fixes the section at 0x1000 bytes whatever the case wrote, so RVA 0x2000 is the first
        // one past the file in every case.
        data.resize(section_size);
        Image image;
        image.pe32_plus = pe32_plus;
        image.import_rva = import_rva;
        image.export_rva = export_rva;
        image.add_section(".d", section_rva, data.data(), data_characteristics);
        return image.build().data();
    }
};

// One image and what a run on it must give. Where a walk leaves the file, `directories` holds the
// lines printed before the stop, and status is 1.
struct DirectoryCase {
    const char* what;
    std::function<void(Lab&)> setup;
    std::string directories;  // template of what follows the section table
    std::string err;
    int status;
};

// The top bit of a lookup entry at each width. Set, the entry imports by ordinal; clear, it holds
// the RVA of a hint/name record.
constexpr std::uint64_t flag32 = 0x80000000ull;
constexpr std::uint64_t flag64 = 0x8000000000000000ull;

const DirectoryCase cases[] = {
    {"no directories", [](Lab&) {}, "Imports: (none)\nExports: (none)\n", "", 0},
    {"directories outside every section",
     [](Lab& l) {
         l.import_rva = 0x9000;
         l.export_rva = 0x2000;  // one past the end of .d
     },
     "Imports: (RVA 0x9000 not in any section)\nExports: (RVA 0x2000 not in any section)\n", "", 0},
    {"a descriptor with Name 0 ends the walk even with thunks set",
     [](Lab& l) {
         l.import_rva = 0x1100;
         l.descriptor(0x1100, 0x1200, 0x1300, 0x1200);
         l.descriptor(0x1114, 0x1200, 0, 0x1200);
         // Well formed, so never.dll would show up if the walk stopped at nothing but a wholly
         // zero descriptor.
         l.descriptor(0x1128, 0x1200, 0x1310, 0x1200);
         l.thunks(0x1200, {flag32 | 7, 0});
         l.text(0x1300, "a.dll");
         l.text(0x1310, "never.dll");
     },
     "{B}Imports{R}\n  {M}a.dll{R}\n      {Y}#7{R}\nExports: (none)\n", "", 0},
    {"unmapped DLL name is skipped, unmapped list leaves the DLL line bare",
     [](Lab& l) {
         l.import_rva = 0x1100;
         // A nonzero Name that no section holds drops this one DLL and the walk goes on, unlike a
         // Name of 0.
         l.descriptor(0x1100, 0x1200, 0x9000, 0x1200);
         l.descriptor(0x1114, 0x9000, 0x1300, 0x1200);  // OriginalFirstThunk wins
         l.descriptor(0x1128, 0, 0x1310, 0x1200);       // falls back to FirstThunk
         l.thunks(0x1200, {flag32 | 1, 0});
         l.text(0x1300, "b.dll");
         l.text(0x1310, "c.dll");
     },
     "{B}Imports{R}\n  {M}b.dll{R}\n  {M}c.dll{R}\n      {Y}#1{R}\nExports: (none)\n", "", 0},
    {"PE32 ordinals are the low 16 bits",
     [](Lab& l) {
         l.import_rva = 0x1100;
         l.descriptor(0x1100, 0x1200, 0x1300, 0);
         // 0x807F0005 has bits 16-22 set beside the flag; masked with 0xffff it leaves ordinal 5.
         l.thunks(0x1200, {flag32 | 16, 0x807F0005, 0});
         l.text(0x1300, "o.dll");
     },
     "{B}Imports{R}\n  {M}o.dll{R}\n      {Y}#16{R}\n      {Y}#5{R}\nExports: (none)\n", "", 0},
    {"PE32+: bit 63 marks ordinals, bits 32-62 are ignored",
     [](Lab& l) {
         l.pe32_plus = true;
         l.import_rva = 0x1100;
         l.descriptor(0x1100, 0x1200, 0x1300, 0);
         // The third entry has bit 63 clear and 0x1400 in its low 32 bits, so it leads to the
         // record there. The second prints nothing, but does not end the list.
         l.thunks(0x1200, {flag64 | 16, 0x80001400, 0x0000000100001400, 0});
         l.text(0x1300, "w.dll");
         // The length is spelled out because the literal starts with NULs. Those two bytes are the
         // hint, so the name begins at 0x1402.
         l.text(0x1400, std::string("\0\0Hi", 4));
     },
     // 0x80001400 has bit 31 set: a by-name RVA that no section holds.
     "{B}Imports{R}\n  {M}w.dll{R}\n      {Y}#16{R}\n      Hi\nExports: (none)\n", "", 0},
    {"hint/name records at the very end of the file",
     [](Lab& l) {
         l.import_rva = 0x1100;
         l.descriptor(0x1100, 0x1200, 0x1300, 0);
         // A name follows its 2-byte hint. 0x1ffe puts it at 0x2000 and 0x1fff at 0x2001, both
         // outside the section, so neither prints; 0x1ffd puts it at 0x1fff, the last byte of the
         // file.
         l.thunks(0x1200, {0x1ffe, 0x1ffd, 0x1fff, 0});
         l.text(0x1300, "e.dll");
         l.text(0x1fff, "Z");  // no NUL before the end of the file
     },
     "{B}Imports{R}\n  {M}e.dll{R}\n      Z\nExports: (none)\n", "", 0},
    {"a lookup list without terminator runs into the end of the file",
     [](Lab& l) {
         l.import_rva = 0x1100;
         l.descriptor(0x1100, 0x1ff8, 0x1300, 0);
         // Two 4-byte entries fill 0x1ff8-0x1fff, so the third read falls at 0x2000. The two
         // ordinals stay in the output and the exports are not reached.
         l.thunks(0x1ff8, {flag32 | 1, flag32 | 2});
         l.text(0x1300, "t.dll");
     },
     "{B}Imports{R}\n  {M}t.dll{R}\n      {Y}#1{R}\n      {Y}#2{R}\n", offset_error(file_offset(0x2000)), 1},
    {"a descriptor array cut off by the end of the file", [](Lab& l) { l.import_rva = 0x1ff0; }, "{B}Imports{R}\n",
     offset_error(file_offset(0x1ff0)), 1},
    {"an export directory cut off prints no heading", [](Lab& l) { l.export_rva = 0x1fe0; }, "Imports: (none)\n",
     offset_error(file_offset(0x1fe0)), 1},
    {"NumberOfNames larger than the name table can be",
     [](Lab& l) {
         l.export_rva = 0x1100;
         // 0x1000 names need 0x4000 bytes, but 0x800 are left from 0x1800 on. The error gives the
         // start of the table, not the first entry past the end.
         l.export_directory(0x1100, 1, 5, 0x1000, 0x1800, 0x1900);
     },
     "Imports: (none)\n{B}Exports (4096 by name, 5 by ordinal){R}\n", offset_error(file_offset(0x1800)), 1},
    {"name table fits, ordinal table does not",
     [](Lab& l) {
         l.export_rva = 0x1100;
         // 0x200 names take 0x800 bytes and end exactly at 0x2000, which is allowed. Their
         // ordinals need 0x400 bytes from 0x1f00, where 0x100 remain.
         l.export_directory(0x1100, 1, 5, 0x200, 0x1800, 0x1f00);
     },
     "Imports: (none)\n{B}Exports (512 by name, 5 by ordinal){R}\n", offset_error(file_offset(0x1f00)), 1},
    {"ordinal table in no section: heading only",
     [](Lab& l) {
         l.export_rva = 0x1100;
         l.export_directory(0x1100, 1, 2, 2, 0x1200, 0x9000);
         l.data.put_u32(l.at(0x1200), 0x1400);  // names that would print
         l.data.put_u32(l.at(0x1204), 0x1400);
         l.text(0x1400, "named");
     },
     "Imports: (none)\n{B}Exports (2 by name, 2 by ordinal){R}\n", "", 0},
    {"no names: heading only",
     [](Lab& l) {
         l.export_rva = 0x1100;
         l.export_directory(0x1100, 1, 3, 0, 0x1200, 0x1300);
     },
     "Imports: (none)\n{B}Exports (0 by name, 3 by ordinal){R}\n", "", 0},
    {"ordinals wrap in 32 bits, widen past four columns, keep their index",
     [](Lab& l) {
         l.export_rva = 0x1100;
         // An ordinal is Base plus the table's value, modulo 2^32: 0xffffffff + 1 = 0, + 12346 =
         // 12345, + 0 = 4294967295. The value 12346 is printed although there are 3 functions.
         l.export_directory(0x1100, 0xffffffff, 3, 4, 0x1200, 0x1300);
         l.data.put_u32(l.at(0x1200), 0x1400);
         l.data.put_u32(l.at(0x1204), 0x9000);  // dropped
         l.data.put_u32(l.at(0x1208), 0x1410);
         l.data.put_u32(l.at(0x120c), 0x1ffe);  // name without NUL at the end of the file
         l.data.put_u16(l.at(0x1300), 1);
         // Goes with the dropped name. If dropping a name shifted the later ones, "wide" would
         // take this 7 and print as 6.
         l.data.put_u16(l.at(0x1302), 7);
         l.data.put_u16(l.at(0x1304), 12346);
         l.data.put_u16(l.at(0x1306), 0);
         l.text(0x1400, "zero");
         l.text(0x1410, "wide");
         l.text(0x1ffe, "ab");
     },
     "Imports: (none)\n{B}Exports (4 by name, 3 by ordinal){R}\n"
     "  {D}[   0]{R} {G}zero{R}\n  {D}[12345]{R} {G}wide{R}\n  {D}[4294967295]{R} {G}ab{R}\n",
     "", 0},
};

TEST(Directories, WalksAndTheirEndings) {
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.what);
        Lab lab;
        c.setup(lab);
        const std::string path = write_temp_file("directories.dll", lab.build());
        // The header part has to succeed alone first; otherwise the comparison below would blame
        // the directory walk for a header failure.
        const RunResult summary = run_quillon({"-s", path});
        ASSERT_EQ(summary.status, 0) << summary.err;
        for (const bool color : {false, true}) {
            const RunResult r = run_quillon({path, "--color", color ? "always" : "never"});
            // The header text comes from the program itself, so a case states just what follows
            // the section table. Both runs need the same colour setting for the two texts to join
            // up.
            const RunResult headers = run_quillon({"-s", path, "--color", color ? "always" : "never"});
            EXPECT_EQ(r.out, headers.out + render(c.directories, color));
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.status, c.status);
        }
    }
}

}  // namespace
}  // namespace testpe
