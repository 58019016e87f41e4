// Files that are no image: a COFF object, a big object, an import object and
// an LTO object, each laid out here field by field, and how their walks keep
// to the counts and to the file.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

// IMAGE_FILE_HEADER
constexpr std::size_t Machine = 0, NumberOfSections = 2, TimeDateStamp = 4, PointerToSymbolTable = 8,
                      NumberOfSymbols = 12, SizeOfOptionalHeader = 16, Characteristics = 18, file_header_size = 20;
// IMAGE_SECTION_HEADER
constexpr std::size_t section_size = 40, s_SizeOfRawData = 16, s_PointerToRawData = 20, s_PointerToRelocations = 24,
                      s_NumberOfRelocations = 32, s_Characteristics = 36;
// IMAGE_RELOCATION
constexpr std::size_t relocation_size = 10, r_SymbolTableIndex = 4, r_Type = 8;

constexpr std::uint16_t amd64 = 0x8664;
constexpr std::uint32_t text_flags = 0x60500020;   // CNT_CODE, ALIGN_16BYTES, MEM_EXECUTE, MEM_READ
constexpr std::uint32_t rdata_flags = 0x40500040;  // CNT_INITIALIZED_DATA, ALIGN_16BYTES, MEM_READ
// Set in a section's Characteristics when its relocations outnumber what the 16-bit count field
// can hold. That field then reads 0xffff, and the first relocation's VirtualAddress gives the
// count.
constexpr std::uint32_t nreloc_ovfl = 0x01000000;

// The object's layout: the header, two sections, .text's 16 bytes of code,
// its relocations, then the symbol table and the string table.
constexpr std::size_t sections_at = file_header_size;
// Each offset builds on the one before, so one more section or relocation moves all that follows.
// The expected reports hold the results as literals (0x64, 0x74, 0x88, and 0xf4 for the string
// table) and have to change along with them.
constexpr std::size_t code_at = sections_at + 2 * section_size;           // 100
constexpr std::size_t relocations_at = code_at + 16;                      // 116
constexpr std::size_t symbols_at = relocations_at + 2 * relocation_size;  // 136

// One 18-byte symbol record as object_file() writes it. An entry with an empty name and a
// long_name of 0 stands for an auxiliary record: it keeps the place in the table, and its bytes
// are written separately.
struct ObjectSymbol {
    std::string name;         // short, or empty for the long name at long_name
    // 0 can stand for "no long name" because the string table opens with its own 4-byte size, so
    // its first name lies at offset 4.
    std::uint32_t long_name;  // offset in the string table
    std::uint32_t value;
    // Sections count from 1. Here 0 is an undefined symbol and 0xfffe, which is -2 in 16 bits, a
    // debug symbol.
    std::uint16_t section;
    std::uint16_t type;
    std::uint8_t storage_class;
    // How many auxiliary records follow this one. They take up indexes of their own, so the table
    // needs as many placeholder entries after this one.
    std::uint8_t aux;
};

// An x64 object: section 1 ".text" with two relocations (REL32 against
// "main", and one of an unnamed type against a symbol past the table),
// section 2 named "/26" for the long name ".rdata$long_name"; six records:
// .file with its name, .text with its section definition, main, and an
// undefined symbol with a long name.
Bytes object_file() {
    Bytes f;
    f.put_u16(Machine, amd64);
    f.put_u16(NumberOfSections, 2);
    f.put_u32(TimeDateStamp, 0x5f000000);
    f.put_u32(PointerToSymbolTable, symbols_at);
    // Auxiliary records count too: four symbols and two auxiliary records make 6. The string table
    // is found from this number, so a wrong count would move it.
    f.put_u32(NumberOfSymbols, 6);
    f.put_u16(SizeOfOptionalHeader, 0);
    f.put_u16(Characteristics, 0);
    const std::size_t text = sections_at, rdata = sections_at + section_size;
    f.put_bytes(text, ".text");
    f.put_u32(text + s_SizeOfRawData, 16);
    f.put_u32(text + s_PointerToRawData, code_at);
    f.put_u32(text + s_PointerToRelocations, relocations_at);
    f.put_u16(text + s_NumberOfRelocations, 2);
    f.put_u32(text + s_Characteristics, text_flags);
    // A slash and a decimal offset into the string table: 4 bytes of size and the 22 bytes of
    // "an_undefined_function" with its NUL come first, which makes 26. The section has no data and
    // no relocations, so its other fields are expected to read as zero.
    f.put_bytes(rdata, "/26");
    f.put_u32(rdata + s_Characteristics, rdata_flags);
    f.put_bytes(code_at, std::string(16, '\xcc'));
    f.put_u32(relocations_at, 4);
    // Symbol indexes count records, auxiliary ones included: .file is 0, .text is 2 and main is 4.
    f.put_u32(relocations_at + r_SymbolTableIndex, 4);
    f.put_u16(relocations_at + r_Type, 4);  // IMAGE_REL_AMD64_REL32
    f.put_u32(relocations_at + relocation_size, 10);
    // Index 99 lies past the 6 records and type 0x77 has no name, so this one relocation covers
    // both fallbacks: "(no such symbol)" and "unknown".
    f.put_u32(relocations_at + relocation_size + r_SymbolTableIndex, 99);
    f.put_u16(relocations_at + relocation_size + r_Type, 0x77);
    const ObjectSymbol symbols[] = {
        {".file", 0, 0, 0xfffe, 0, 103, 1}, {"", 0, 0, 0, 0, 0, 0},  // the file name's record, written below
        {".text", 0, 0, 1, 0, 3, 1},        {"", 0, 0, 0, 0, 0, 0},  // the section definition, written below
        {"main", 0, 0, 1, 0x20, 2, 0},      {"", 4, 0, 0, 0x20, 2, 0},
    };
    for (std::size_t i = 0; i < std::size(symbols); ++i) {
        const ObjectSymbol& s = symbols[i];
        const std::size_t at = symbols_at + 18 * i;
        // The placeholder is skipped, but i has still moved on, so the next symbol lands 18 bytes
        // further, behind the auxiliary record.
        if (s.name.empty() && s.long_name == 0) continue;
        if (s.long_name != 0) {
            // Four zero bytes where a short name would start mark a long name; the next four give
            // its offset in the string table.
            f.put_u32(at, 0);
            f.put_u32(at + 4, s.long_name);
        } else {
            // A short name has 8 bytes at most. A longer one would reach into the value, which is
            // written over it just below.
            f.put_bytes(at, s.name);
        }
        f.put_u32(at + 8, s.value);
        f.put_u16(at + 12, s.section);
        f.put_u16(at + 14, s.type);
        f.put_u8(at + 16, s.storage_class);
        f.put_u8(at + 17, s.aux);
    }
    // Record 1, the auxiliary record of .file, holds nothing but the source file's name.
    f.put_bytes(symbols_at + 18, "obj.cpp");
    // Record 3 describes the section that record 2, .text, names. Its length and relocation count
    // repeat what the section header says: 16 bytes and 2 relocations.
    const std::size_t definition = symbols_at + 18 * 3;
    f.put_u32(definition, 16);     // Length
    f.put_u16(definition + 4, 2);  // NumberOfRelocations
    f.put_u8(definition + 14, 2);  // Selection: ANY
    // The string table has no pointer of its own: it starts right after the last symbol record, at
    // 136 + 6 * 18 = 244 (0xf4).
    const std::size_t strings = symbols_at + 18 * 6;
    // The lengths are given so that each literal's closing NUL goes into the string: 21 characters
    // and 16 characters, plus one each. Without them the two names would run together.
    const std::string names = std::string("an_undefined_function", 22) + std::string(".rdata$long_name", 17);
    // The size counts its own four bytes: 4 + 22 + 17 = 43, the figure the expected symbol table
    // text shows.
    f.put_u32(strings, static_cast<std::uint32_t>(4 + names.size()));
    f.put_bytes(strings + 4, names);
    return f;
}

// Runs the program on the bytes, with the file's path as the last argument, and returns what it
// printed. A nonzero status or any output on stderr fails the calling test, so this suits runs
// that should succeed; failing runs call run_quillon directly. args is taken by value because the
// path is appended to it.
std::string run_text(const Bytes& file, std::vector<std::string> args = {}) {
    args.push_back(write_temp_file("object.obj", file.data()));
    const RunResult r = run_quillon(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

// Shared by the full report and the summary, which have to open alike. The symbol table offset
// 0x88 is symbols_at, 136.
const std::string object_header_text =
    "COFF object\n"
    "  machine        : x64 (AMD64) (0x8664)\n"
    "  sections       : 2\n"
    "  timestamp      : 0x5f000000 (2020-07-04 04:05:20 UTC)\n"
    "  symtab offset  : 0x00000088\n"
    "  symbols        : 6\n"
    "  characteristics: 0x0000\n";

// The indexes skip 1 and 3: an auxiliary record is shown as a detail line below its symbol, not as
// a row of its own. The string table size of 43 includes its size field.
const std::string object_symbols_text =
    "COFF symbol table: 6 records at offset 0x00000088; string table: 43 bytes at offset 0x000000f4\n"
    "  index   value      section   type   class            aux name\n"
    "  [    0] 0x00000000 DEBUG     0x0000 FILE               1 .file\n"
    "          file: obj.cpp\n"
    "  [    2] 0x00000000 1         0x0000 STATIC             1 .text\n"
    "          section definition: Length 0x00000010, NumberOfRelocations 2, NumberOfLinenumbers 0, CheckSum "
    "0x00000000, Number 0, Selection 2 (ANY)\n"
    "  [    4] 0x00000000 1         0x0020 EXTERNAL           0 main\n"
    "  [    5] 0x00000000 UNDEFINED 0x0020 EXTERNAL           0 an_undefined_function\n";

// Compares the whole report, so a change in any label, column or order shows up here. The
// relocations show the symbol table at work: index 4 becomes "main", while index 99 is reported
// without ending the run.
TEST(Objects, AnObjectIsReportedWithItsSectionsRelocationsAndSymbols) {
    EXPECT_EQ(run_text(object_file(), {"--color", "never"}),
              object_header_text +
                  "Sections (2)\n"
                  "  [1] .text: 0x60500020 (CNT_CODE, ALIGN_16BYTES, MEM_EXECUTE, MEM_READ)\n"
                  "      data at 0x00000064 x 0x00000010, virtual 0x00000000 x 0x00000000\n"
                  "      relocations at 0x00000074 x 2, line numbers at 0x00000000 x 0\n"
                  "      0x00000004 IMAGE_REL_AMD64_REL32           (0x0004) [4] main\n"
                  "      0x0000000a unknown                         (0x0077) [99] (no such symbol)\n"
                  "  [2] /26 = .rdata$long_name: 0x40500040 (CNT_INITIALIZED_DATA, ALIGN_16BYTES, MEM_READ)\n"
                  "      data at 0x00000000 x 0x00000000, virtual 0x00000000 x 0x00000000\n"
                  "      relocations at 0x00000000 x 0, line numbers at 0x00000000 x 0\n" +
                  object_symbols_text);
}

// The summary keeps each section's placement lines, relocation count included, but leaves out the
// relocation records and the symbol table. Comparing the whole text proves that nothing follows
// the sections.
TEST(Objects, ASummaryHasTheHeaderAndSectionsAlone) {
    const std::string report = run_text(object_file(), {"--color", "never", "--summary"});
    EXPECT_EQ(report, object_header_text +
                          "Sections (2)\n"
                          "  [1] .text: 0x60500020 (CNT_CODE, ALIGN_16BYTES, MEM_EXECUTE, MEM_READ)\n"
                          "      data at 0x00000064 x 0x00000010, virtual 0x00000000 x 0x00000000\n"
                          "      relocations at 0x00000074 x 2, line numbers at 0x00000000 x 0\n"
                          "  [2] /26 = .rdata$long_name: 0x40500040 (CNT_INITIALIZED_DATA, ALIGN_16BYTES, MEM_READ)\n"
                          "      data at 0x00000000 x 0x00000000, virtual 0x00000000 x 0x00000000\n"
                          "      relocations at 0x00000000 x 0, line numbers at 0x00000000 x 0\n");
}

// The relocations of section 1 as the report lists them, after its two
// lines of placement.
std::string relocation_lines(const std::string& report) {
    // The first match belongs to section 1, since its lines come before those of section 2, and "
    // [2] " marks where they end. If either mark is missing the whole report is returned, so that
    // the failed comparison prints it.
    const std::size_t start = report.find("      relocations at ");
    const std::size_t end = report.find("  [2] ");
    return start == std::string::npos || end == std::string::npos ? report : report.substr(start, end - start);
}

// Takes object_file() and changes the count, the flag and the first record to give two kinds of
// count: one held by the first relocation, and one that is larger than the file allows.
TEST(Objects, RelocationsAreCountedAsTheSectionSaysAndWalkedNoFurtherThanTheFile) {
    struct Case {
        const char* what;
        std::uint16_t NumberOfRelocations;
        std::uint32_t first_record;  // the first record's VirtualAddress
        bool overflow;               // IMAGE_SCN_LNK_NRELOC_OVFL
        std::string expected;
    };
    // In the first case the record says 2, itself included, so one relocation is left and the
    // listing starts at the second record. In the second case expected is just the start of the
    // listing, as the walk goes on past the two real records.
    const Case cases[] = {
        {"an overflowing count: the first record holds it, itself included", 0xffff, 2, true,
         "      relocations at 0x00000074 x 1 (counted by the first), line numbers at 0x00000000 x 0\n"
         "      0x0000000a unknown                         (0x0077) [99] (no such symbol)\n"},
        {"more relocations than the file holds", 1000, 4, false,
         "      relocations at 0x00000074 x 1000, line numbers at 0x00000000 x 0\n"
         "      0x00000004 IMAGE_REL_AMD64_REL32           (0x0004) [4] main\n"
         "      0x0000000a unknown                         (0x0077) [99] (no such symbol)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = object_file();
        const std::size_t text = sections_at;
        f.put_u16(text + s_NumberOfRelocations, c.NumberOfRelocations);
        // The flag is set only for the overflow case: the other one has to be read with its 16-bit
        // count as it stands.
        if (c.overflow) f.put_u32(text + s_Characteristics, text_flags | nreloc_ovfl);
        // The same four bytes serve as the count (2) in the overflow case and as a plain address
        // (4) in the other, where they keep the value object_file() gave them.
        f.put_u32(relocations_at, c.first_record);
        // Limiting the run to the sections keeps the symbol table out of the report.
        std::string report = run_text(f, {"--color", "never", "--only", "sections"});
        std::string relocations = relocation_lines(report);
        if (c.NumberOfRelocations == 1000) {
            // Records run on through the symbol and string tables to the
            // end of the file: the last line says how many it held.
            const std::size_t in_file = (f.size() - relocations_at) / relocation_size;
            // The file has 287 bytes and the relocations start at 116, so (287 - 116) / 10 gives
            // 17 whole records; the one byte left over is no record.
            EXPECT_NE(relocations.find("      (the file holds " + std::to_string(in_file) +
                                       " of the 1000 relocations: the walk ends at its end)\n"),
                      std::string::npos)
                << relocations;
            // The records after the second are symbol and string bytes read as relocations. They
            // are cut off here, so the comparison below covers the two real records and the line
            // above them.
            relocations = relocations.substr(0, c.expected.size());
        }
        EXPECT_EQ(relocations, c.expected);
    }
}

// A section table that does not fit is an error for the whole file: nothing goes to stdout, not
// even the header that could still be read.
TEST(Objects, AnObjectWhoseSectionTableIsCutShortFailsAtIt) {
    Bytes f = object_file();
    // 5000 headers of 40 bytes after the 20-byte file header would need 200,020 bytes, and the
    // file has 287. The error names the table's start, 0x14, not the place where the file ends.
    f.put_u16(NumberOfSections, 5000);
    const RunResult r = run_quillon({write_temp_file("cut.obj", f.data())});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: offset 0x14 exceeds file size\n");
    EXPECT_EQ(r.status, 1);
}

// A big object: a 56-byte header, one section, 20-byte symbol records whose
// section numbers are 32-bit.
Bytes big_object() {
    Bytes f;
    constexpr std::size_t header_size = 56, table = header_size + section_size, strings = table + 3 * 20;
    // Zero and 0xffff stand where an ordinary object has its machine and section count. An import
    // object opens with the same two words, so the version and the class ID after them are what
    // tell a big object apart.
    f.put_u16(0, 0);
    f.put_u16(2, 0xffff);
    f.put_u16(4, 2);  // Version
    f.put_u16(6, amd64);
    const std::uint8_t class_id[16] = {0xc7, 0xa1, 0xba, 0xd1, 0xee, 0xba, 0xa9, 0x4b,
                                       0xaf, 0x20, 0xfa, 0xf6, 0x6a, 0xa4, 0xdc, 0xb8};
    f.put_bytes(12, std::vector<std::uint8_t>(std::begin(class_id), std::end(class_id)));
    f.put_u32(44, 1);      // NumberOfSections
    f.put_u32(48, table);  // PointerToSymbolTable
    f.put_u32(52, 3);      // NumberOfSymbols
    f.put_bytes(header_size, ".text");
    f.put_u32(header_size + s_Characteristics, text_flags);
    f.put_bytes(table, ".file");
    // The same -2 as 0xfffe in the small object, now in a field of four bytes. The wider section
    // number moves the type to offset 16, the storage class to 18 and the auxiliary count to 19.
    f.put_u32(table + 12, 0xfffffffe);  // DEBUG, as 32 bits
    f.put_u8(table + 18, 103);          // FILE
    f.put_u8(table + 19, 1);
    // With no NUL to stop at, a reader has to stop at the record's 20 bytes; one byte more and the
    // "m" of "main" would join the name.
    f.put_bytes(table + 20, "a_name_of_20_bytes_x");  // the whole auxiliary record, no NUL
    // The third record, at 2 * 20: record 1 is the auxiliary one, so the report gives main the
    // index 2.
    f.put_bytes(table + 40, "main");
    f.put_u32(table + 52, 1);
    f.put_u16(table + 56, 0x20);
    f.put_u8(table + 58, 2);  // EXTERNAL
    // A string table without strings is just its size field, which counts itself.
    f.put_u32(strings, 4);
    return f;
}

// The header lines differ from those of an ordinary object (version and flags are added,
// characteristics are gone), while the sections and symbols print in the same form. The offsets
// follow from the sizes: 56 + 40 = 96 (0x60) for the symbols, and 60 bytes more for the string
// table at 0x9c.
TEST(Objects, ABigObjectHasItsOwnHeaderAndTwentyByteSymbols) {
    EXPECT_EQ(run_text(big_object(), {"--color", "never"}),
              "COFF big object\n"
              "  machine        : x64 (AMD64) (0x8664)\n"
              "  version        : 2\n"
              "  flags          : 0x00000000\n"
              "  sections       : 1\n"
              "  timestamp      : 0x00000000 (unknown)\n"
              "  symtab offset  : 0x00000060\n"
              "  symbols        : 3\n"
              "Sections (1)\n"
              "  [1] .text: 0x60500020 (CNT_CODE, ALIGN_16BYTES, MEM_EXECUTE, MEM_READ)\n"
              "      data at 0x00000000 x 0x00000000, virtual 0x00000000 x 0x00000000\n"
              "      relocations at 0x00000000 x 0, line numbers at 0x00000000 x 0\n"
              "COFF symbol table: 3 records at offset 0x00000060; string table: 4 bytes at offset 0x0000009c\n"
              "  index   value      section   type   class            aux name\n"
              "  [    0] 0x00000000 DEBUG     0x0000 FILE               1 .file\n"
              "          file: a_name_of_20_bytes_x\n"
              "  [    2] 0x00000000 1         0x0020 EXTERNAL           0 main\n");
}

// An import object: the header, then the symbol and the DLL, each ended by
// a NUL, and for NAME_EXPORTAS the exported name.
Bytes import_object(std::uint16_t type_info, std::uint16_t ordinal_or_hint, const std::string& names) {
    Bytes f;
    f.put_u16(0, 0);
    f.put_u16(2, 0xffff);
    f.put_u16(4, 0);  // Version
    f.put_u16(6, amd64);
    // Counts the names alone, without the 20-byte header. A test that needs a wrong size
    // overwrites this field afterwards.
    f.put_u32(12, static_cast<std::uint32_t>(names.size()));  // SizeOfData
    // One field with two meanings: the name type decides whether it is the ordinal to import by or
    // a hint for the lookup by name.
    f.put_u16(16, ordinal_or_hint);
    f.put_u16(18, type_info);
    f.put_bytes(20, names);
    return f;
}

// Each case is one name type, and the name type settles the last lines of the report: whether the
// number is called a hint or an ordinal, and how the imported name is made from the symbol.
// Importing by ordinal gives no imported name line.
TEST(Objects, AnImportObjectNamesItsDllSymbolAndHowItIsImported) {
    struct Case {
        const char* what;
        std::uint16_t type_info;  // Type | NameType << 2
        std::uint16_t ordinal_or_hint;
        std::string names;
        std::string expected;  // from the type on
    };
    const std::string dll = "KERNEL32.dll";
    // The name strings carry an explicit length or an appended '\0' character, because a string
    // made from a plain literal would stop at its first NUL. type_info packs two values: 0 | 3 <<
    // 2 is 12, type 0 and name type 3, for which "_Sleep@4" loses its underscore and "@4" to
    // become "Sleep".
    const Case cases[] = {
        {"code by name", 0 | 1 << 2, 5, std::string("CreateFileW\0", 12) + dll + '\0',
         "  type           : CODE (0)\n  name type      : NAME (1)\n  hint           : 5\n"
         "  imported name  : CreateFileW\n"},
        {"data by ordinal", 1 | 0 << 2, 42, std::string("table\0", 6) + dll + '\0',
         "  type           : DATA (1)\n  name type      : ORDINAL (0)\n  ordinal        : 42\n"},
        {"undecorated: no prefix, nothing from the first @", 0 | 3 << 2, 0, std::string("_Sleep@4\0", 9) + dll + '\0',
         "  type           : CODE (0)\n  name type      : NAME_UNDECORATE (3)\n  hint           : 0\n"
         "  imported name  : Sleep\n"},
        {"exported as another name", 0 | 4 << 2, 0, std::string("#func\0", 6) + dll + '\0' + "func_exp" + '\0',
         "  type           : CODE (0)\n  name type      : NAME_EXPORTAS (4)\n  hint           : 0\n"
         "  imported name  : func_exp\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes f = import_object(c.type_info, c.ordinal_or_hint, c.names);
        // The symbol is reported as it is stored, up to the first NUL, even where the imported
        // name differs from it, as with "#func" and "func_exp".
        const std::string symbol = c.names.substr(0, c.names.find('\0'));
        EXPECT_EQ(run_text(f, {"--color", "never"}),
                  "Import object\n"
                  "  machine        : x64 (AMD64) (0x8664)\n"
                  "  version        : 0\n"
                  "  timestamp      : 0x00000000 (unknown)\n"
                  "  size of data   : " +
                      std::to_string(c.names.size()) +
                      "\n"
                      "  DLL            : KERNEL32.dll\n"
                      "  symbol         : " +
                      symbol + "\n" + c.expected);
    }
}

TEST(Objects, AnImportObjectsNamesAreReadNoFurtherThanItsData) {
    // SizeOfData counts 8 bytes: the symbol's name is cut there, and no DLL
    // name is left, however far the file runs on.
    Bytes f = import_object(0 | 1 << 2, 0, std::string("LongSymbolName\0KERNEL32.dll\0", 28));
    // import_object() set the true size of 28; overwriting it leaves the names themselves in the
    // file, so a reader that ignored the size would find both.
    f.put_u32(12, 8);
    const std::string report = run_text(f, {"--color", "never"});
    EXPECT_NE(report.find("  DLL            : \n  symbol         : LongSymb\n"), std::string::npos) << report;
    // SizeOfData past the end of the file: cut to it, and said so.
    f.put_u32(12, 1000);
    // The file has 48 bytes and the header takes 20, which leaves 28. The report keeps the stated
    // 1000 next to the cut, and the run still counts as a success.
    EXPECT_NE(run_text(f, {"--color", "never"}).find("  size of data   : 1000 (cut to 28 by the end of the file)\n"),
              std::string::npos);
}

// Reads the same object as the text tests through --json and checks a few members by name instead
// of the whole output.
TEST(Objects, JsonNamesTheKindAndEachRelocationsSymbol) {
    const RunResult r = run_quillon({"--json", write_temp_file("object.obj", object_file().data())});
    ASSERT_EQ(r.status, 0) << r.err;
    rapidjson::Document report;
    report.Parse(r.out.c_str());
    ASSERT_FALSE(report.HasParseError());
    EXPECT_STREQ(report["file_kind"].GetString(), "object");
    EXPECT_FALSE(report.HasMember("dos_header"));
    const auto& sections = report["sections"];
    ASSERT_EQ(sections.Size(), 2u);
    EXPECT_STREQ(sections[1]["long_name"].GetString(), ".rdata$long_name");
    const auto& relocations = sections[0]["relocations"];
    ASSERT_EQ(relocations.Size(), 2u);
    EXPECT_STREQ(relocations[0]["symbol"].GetString(), "main");
    EXPECT_STREQ(relocations[0]["Type_name"].GetString(), "IMAGE_REL_AMD64_REL32");
    // The symbol and type that have no name are present as null, not left out, so a consumer can
    // rely on both members being there.
    EXPECT_TRUE(relocations[1]["symbol"].IsNull());
    EXPECT_TRUE(relocations[1]["Type_name"].IsNull());
    // An object's symbols are its substance: there without --all.
    EXPECT_EQ(report["coff_symbol_table"]["symbols"].Size(), 4u);
}

// The text file comes first, so the object's line also shows that a skipped file does not end the
// run. With -q it leaves no line, no message and no trace in the exit status.
TEST(Objects, QuietErrorsSkipsOnlyFilesOfNoCoffKind) {
    const std::string object = write_temp_file("object.obj", object_file().data());
    const std::string text = write_temp_file("notes.txt", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    const RunResult r = run_quillon({"-q", "--oneline", text, object});
    EXPECT_EQ(r.out, object + "\tobject\t-\tx64\t-\t2020-07-04T04:05:20Z\t2\t-\t-\t-\t-\t-\t-\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The first four bytes decide the kind; the word after them is filler that the report does not
// mention.
TEST(Objects, AnLtoObjectIsNamedNotDecoded) {
    Bytes f;
    f.put_bytes(0, "BC\xc0\xde");
    f.put_u32(4, 0x12345678);
    EXPECT_EQ(run_text(f, {"--color", "never"}),
              "LLVM bitcode\n"
              "  (a link-time optimisation object: its code is the compiler's own, not decoded)\n");
}

// An archive member: its 60-byte header (Name, Date, UserID, GroupID, Mode,
// Size, "`\n", each field ASCII and padded with spaces), its data, and a
// byte of padding to an even offset.
void put_member(Bytes& archive, const std::string& name, const std::vector<std::uint8_t>& data) {
    // Pads with spaces to a fixed width. The text must not be longer than the field, as the
    // unsigned subtraction would wrap round to a huge count: a member name over 16 characters has
    // to go through the long names member.
    auto field = [](const std::string& text, std::size_t width) {
        return text + std::string(width - text.size(), ' ');
    };
    const std::size_t at = archive.size();
    // The fields take 16 + 12 + 6 + 6 + 8 + 10 = 58 bytes and the two closing ones make 60. The
    // size is that of the data alone, without the padding byte.
    archive.put_bytes(at, field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
                              field(std::to_string(data.size()), 10) + "`\n");
    archive.put_bytes(at + 60, data);
    // The padding depends on the archive's own size, which works because the 8-byte magic is
    // written first and each member leaves the size even.
    if (archive.size() % 2 != 0) archive.put_bytes(archive.size(), "\n");
}

// The first linker member stores its numbers with the high byte first, unlike the little-endian
// fields of the objects: 2 becomes 00 00 00 02.
std::vector<std::uint8_t> big_endian_u32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// "!<arch>\n"; the first linker member, whose index gives "main" to the
// object and "Alpha" to the import object; the long names member; the
// object under a short GNU name ("short.o/") and the import object under a
// long one ("/0").
Bytes archive_file() {
    const Bytes object = object_file();
    const Bytes import = import_object(0 | 1 << 2, 3, std::string("Alpha\0ALPHA.dll\0", 16));
    const std::string long_names = "a_long_member_name.obj/\n";
    const std::string symbol_names = std::string("main\0Alpha\0", 11);
    // A 4-byte symbol count, one 4-byte offset for each of the two symbols, then the names: 4 + 8
    // + 11 = 23.
    const std::size_t linker_size = 4 + 2 * 4 + symbol_names.size();
    // Each member starts on an even offset: after the magic, each header
    // and its data, padded.
    const auto padded = [](std::size_t size) { return size + size % 2; };
    // The index has to hold the members' offsets before they are written, so the layout is worked
    // out in advance: the long names at 8 + 60 + 24 = 92, the object at 92 + 60 + 24 = 176 and the
    // import object at 176 + 60 + 288 = 524. It has to match the put_member() calls below in order
    // and size.
    const std::size_t linker_at = 8, long_names_at = linker_at + 60 + padded(linker_size);
    const std::size_t object_at = long_names_at + 60 + padded(long_names.size());
    const std::size_t import_at = object_at + 60 + padded(object.size());
    std::vector<std::uint8_t> linker = big_endian_u32(2);
    // Offsets are in the order of the names, the object for "main" and then the import object for
    // "Alpha", and point at member headers, not at their data.
    for (const std::size_t offset : {object_at, import_at}) {
        const std::vector<std::uint8_t> bytes = big_endian_u32(static_cast<std::uint32_t>(offset));
        linker.insert(linker.end(), bytes.begin(), bytes.end());
    }
    linker.insert(linker.end(), symbol_names.begin(), symbol_names.end());
    Bytes archive;
    archive.put_bytes(0, "!<arch>\n");
    put_member(archive, "/", linker);
    put_member(archive, "//", std::vector<std::uint8_t>(long_names.begin(), long_names.end()));
    put_member(archive, "short.o/", object.data());
    put_member(archive, "/0", import.data());
    return archive;
}

TEST(Archives, AnArchiveListsItsMembersAndIndexThenReportsEachMember) {
    const Bytes archive = archive_file();
    const std::string path = write_temp_file("lib.a", archive.data());
    const RunResult r = run_quillon({"--color", "never", path});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string expected_head =
        "Archive members\n"
        "  index   header     size       mode   name\n"
        "  [    0] 0x00000008         23    644 / (first linker member)\n"
        "  [    1] 0x0000005c         24    644 // (long names member)\n";
    // Just the start is compared. The offsets are those of archive_file(): 0x08 and 0x5c (92), and
    // the size column gives 23 for the linker member, without its padding byte.
    EXPECT_EQ(r.out.substr(0, expected_head.size()), expected_head);
    // The headings show resolved names: "short.o/" loses its slash and "/0" becomes the name at
    // offset 0 of the long names member.
    const std::string object_heading = "==> " + path + "(short.o) <==\n";
    const std::string import_heading = "==> " + path + "(a_long_member_name.obj) <==\n";
    const std::size_t object_at = r.out.find(object_heading), import_at = r.out.find(import_heading);
    ASSERT_NE(object_at, std::string::npos) << r.out;
    ASSERT_NE(import_at, std::string::npos) << r.out;
    // Each member's report is the report of the member as a file of its own.
    const RunResult object = run_quillon({"--color", "never", write_temp_file("short.o", object_file().data())});
    // What stands between the two headings has to equal the standalone report to the byte, which
    // also means that nothing separates one member's report from the next heading.
    EXPECT_EQ(r.out.substr(object_at + object_heading.size(), import_at - object_at - object_heading.size()),
              object.out);
    EXPECT_EQ(r.out.substr(import_at + import_heading.size(), 14), "Import object\n");
    // The index names the member that defines each symbol.
    const std::string index = r.out.substr(0, object_at);
    EXPECT_NE(index.find("Symbol index (first linker member): 2 symbols\n  main -> 0x"), std::string::npos) << index;
    EXPECT_NE(index.find(" short.o\n  Alpha -> 0x"), std::string::npos) << index;
    EXPECT_NE(index.find(" a_long_member_name.obj\n"), std::string::npos) << index;
}

TEST(Archives, JsonGivesTheArchiveThenAnObjectForEachMember) {
    const std::string path = write_temp_file("lib.a", archive_file().data());
    const RunResult r = run_quillon({"--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<rapidjson::Document> objects;
    std::size_t start = 0;
    // One JSON document per line. A last piece without a newline would not be parsed, so each
    // document has to be ended by one.
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
        objects.emplace_back().Parse(r.out.substr(start, end - start).c_str());
        ASSERT_FALSE(objects.back().HasParseError());
    }
    // The archive and its two object members. The linker and long names members are listed in the
    // archive's own document but get none themselves.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_STREQ(objects[0]["file_kind"].GetString(), "archive");
    EXPECT_EQ(objects[0]["archive"]["members"].Size(), 4u);
    const auto& index = objects[0]["archive"]["symbol_indexes"][0]["symbols"];
    ASSERT_EQ(index.Size(), 2u);
    // The index and the member documents have to agree on what an offset is: that of the member's
    // header in the archive, as the linker member stores it.
    EXPECT_EQ(index[0]["member_offset"].GetUint64(), objects[1]["member_offset"].GetUint64());
    EXPECT_EQ(index[1]["member_offset"].GetUint64(), objects[2]["member_offset"].GetUint64());
    for (const auto& [object, name, kind] :
         {std::tuple{1, "short.o", "object"}, std::tuple{2, "a_long_member_name.obj", "import_object"}}) {
        EXPECT_STREQ(objects[object]["path"].GetString(), path.c_str());
        EXPECT_STREQ(objects[object]["member_name"].GetString(), name);
        EXPECT_STREQ(objects[object]["file_kind"].GetString(), kind);
    }
}

TEST(Archives, AMemberThatFailsIsNamedAndTheNextIsStillReported) {
    // The object's section count now runs its table past the member's end
    // (the data after it in the archive is no part of it).
    Bytes archive = archive_file();
    // Counts back from the end of archive_file(): the import member's header and its 36 bytes (20
    // of header, 16 of names), then the object's header, its 287 bytes and one of padding. That is
    // 620 - 444 = 176, and it has to follow any change to the members' order or size.
    const std::size_t object_header = archive.size() - 60 - 36 - 60 - object_file().size() - object_file().size() % 2;
    const std::size_t object_data = object_header + 60;
    archive.put_u16(object_data + NumberOfSections, 200);
    const std::string path = write_temp_file("lib.a", archive.data());
    const RunResult r = run_quillon({"--oneline", path});
    // The failed member still gets a line, with "error" and the kind of error in place of the
    // columns, and the import object after it is reported in full. The exit status is 1 all the
    // same.
    EXPECT_EQ(r.out, path + "(short.o)\terror\toffset\n" + path +
                         "(a_long_member_name.obj)\timport_object\t-\tx64\t-\t-\t-\t1\t1\t-\t-\t-\t-\n");
    // Offsets in a member's message are the member's own.
    EXPECT_EQ(r.err, "error: '" + path + "(short.o)': offset 0x14 exceeds file size\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Archives, AMemberOfNoCoffKindFailsAloneAndQuietErrorsPassesItOver) {
    Bytes archive;
    archive.put_bytes(0, "!<arch>\n");
    // As long as a DOS header, so that its magic is what fails.
    std::vector<std::uint8_t> elf(64, 0);
    // Split in two because a hex escape takes as many hex digits as follow, and "E" is one.
    const std::string magic =
        "\x7f"
        "ELF";
    std::copy(magic.begin(), magic.end(), elf.begin());
    put_member(archive, "short.o/", object_file().data());
    put_member(archive, "elf.o/", elf);
    const std::string path = write_temp_file("mixed.a", archive.data());
    const std::string object_line = path + "(short.o)\tobject\t-\tx64\t-\t2020-07-04T04:05:20Z\t2\t-\t-\t-\t-\t-\t-\n";
    const RunResult loud = run_quillon({"--oneline", path});
    // The first member decides that the archive is one of COFF files.
    EXPECT_EQ(loud.out, object_line + path + "(elf.o)\terror\tbad_dos_magic\n");
    EXPECT_EQ(loud.err, "error: '" + path + "(elf.o)': not a PE file (bad DOS magic)\n");
    EXPECT_EQ(loud.status, 1);
    // The same archive with -q: the foreign member loses its line, its message and its effect on
    // the exit status, while the object's line stays as it was.
    const RunResult quiet = run_quillon({"-q", "--oneline", path});
    EXPECT_EQ(quiet.out, object_line);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.status, 0);
}

// An x64 object of 64 sections that all point at one run of 1,024
// relocations: 12,820 bytes that list 65,536 relocations.
Bytes relocation_heavy_object() {
    constexpr std::size_t sections = 64, relocations = 1024;
    // The relocations start at 20 + 64 * 40 = 2,580 and take 10,240 bytes. Since the sections
    // share them, the file stays small while its report grows with sections times relocations.
    constexpr std::size_t shared_at = file_header_size + sections * section_size;
    Bytes f;
    f.put_u16(Machine, amd64);
    f.put_u16(NumberOfSections, sections);
    for (std::size_t i = 0; i < sections; ++i) {
        const std::size_t at = file_header_size + i * section_size;
        f.put_bytes(at, ".text");
        // There is no symbol table, and the relocations leave their symbol index unset: the length
        // of the report is what counts here, not its content.
        f.put_u32(at + s_PointerToRelocations, shared_at);
        f.put_u16(at + s_NumberOfRelocations, relocations);
        f.put_u32(at + s_Characteristics, text_flags);
    }
    for (std::size_t i = 0; i < relocations; ++i) {
        f.put_u32(shared_at + i * relocation_size, static_cast<std::uint32_t>(i));
        f.put_u16(shared_at + i * relocation_size + r_Type, 4);
    }
    return f;
}

// The output limit for an input of this size: 16 MiB and 64 bytes for each byte of the file. The
// expected message contains the number, so this formula has to match the program's own.
std::uint64_t report_budget_for(std::uint64_t size) { return (std::uint64_t{16} << 20) + 64 * size; }

// Splits the output into one document per line, as --json prints them. It uses EXPECT because the
// ASSERT macros return without a value, which a function with a result cannot do; a line that
// fails to parse is kept, and the first 200 characters are shown.
std::vector<rapidjson::Document> json_lines(const std::string& out) {
    std::vector<rapidjson::Document> objects;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        objects.emplace_back().Parse(out.substr(start, end - start).c_str());
        EXPECT_FALSE(objects.back().HasParseError()) << out.substr(start, 200);
    }
    return objects;
}

TEST(ArchiveBounds, AnArchiveAndItsMembersShareOneBudgetInTextAndJson) {
    // Six members of 5 MB of text each (more in JSON), against the budget
    // of a 77 KB archive: about 21 MB.
    Bytes archive;
    archive.put_bytes(0, "!<arch>\n");
    // Each member alone would stay well under its own budget (about 17.6 MB for 12,820 bytes), so
    // the run can only fail if the members draw on one budget together.
    for (const char* name : {"m0.o/", "m1.o/", "m2.o/", "m3.o/", "m4.o/", "m5.o/"}) {
        put_member(archive, name, relocation_heavy_object().data());
    }
    const std::string path = write_temp_file("heavy.a", archive.data());
    // The archive has 8 + 6 * (60 + 12,820) = 77,288 bytes, which gives 16,777,216 + 4,946,432 =
    // 21,723,648.
    const std::uint64_t budget = report_budget_for(archive.size());
    const std::string message = "error: report too large (over " + std::to_string(budget) + " bytes for a " +
                                std::to_string(archive.size()) + "-byte file); stopped\n";
    const RunResult text = run_quillon({"--color", "never", path});
    EXPECT_EQ(text.err, message);
    EXPECT_EQ(text.status, 1);
    EXPECT_LE(text.out.size(), budget);
    // The lower bound shows that text is cut close to the limit and not at the last member that
    // fitted.
    EXPECT_GT(text.out.size(), budget - 1000);
    const RunResult json = run_quillon({"--json", path});
    EXPECT_EQ(json.err, message);
    EXPECT_EQ(json.status, 1);
    // The limit covers the closing error document too, so room for it has to be left before the
    // budget runs out.
    EXPECT_LE(json.out.size(), budget);
    const std::vector<rapidjson::Document> objects = json_lines(json.out);
    // At least the archive, one whole member and the error; 7 would mean that the archive and all
    // six members came through.
    ASSERT_GE(objects.size(), 3u);
    EXPECT_LT(objects.size(), 7u);
    // The documents before the last have to be whole. The loop is written as i + 1 < size so that
    // an empty list does not wrap round.
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) EXPECT_FALSE(objects[i].HasMember("error")) << i;
    const rapidjson::Value& error = objects.back()["error"];
    EXPECT_STREQ(error["kind"].GetString(), "report_too_large");
    EXPECT_EQ(std::string("error: ") + error["message"].GetString() + "\n", message);
}

TEST(ArchiveBounds, AMemberThatFailsARequiredCheckFailsTheGate) {
    // The builder's image lacks what the default set requires (it is
    // checked alone first, so the test names no check of its own).
    const Bytes image = Image().build();
    Bytes archive;
    archive.put_bytes(0, "!<arch>\n");
    put_member(archive, "short.o/", object_file().data());
    put_member(archive, "app.exe/", image.data());
    const std::string path = write_temp_file("gate.a", archive.data());
    const std::string alone_path = write_temp_file("app.exe", image.data());
    const RunResult alone = run_quillon({"--require", "default", alone_path});
    // Status 3 stands for a failed check, as against 1 for a file that could not be read. The
    // comparison below means nothing without it, hence ASSERT.
    ASSERT_EQ(alone.status, 3) << alone.err;
    // Keeps the message from just after the closing quote, so that the same list of failed checks
    // can be expected behind the member's name.
    const std::string failed = alone.err.substr(alone.err.find("' fails the required checks: ") + 1);
    const std::string expected = "error: '" + path + "(app.exe)'" + failed;
    // The first list names its type because a bare inner brace list gives the compiler nothing to
    // deduce the element type from. The gate has to give the same message and status in all three
    // output modes.
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--json"}, {"--oneline"}}) {
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--require", "default", path});
        const RunResult r = run_quillon(args);
        SCOPED_TRACE(mode.empty() ? "text" : mode[0]);
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.status, 3);
    }
    // A member that fails outright outweighs one that fails a check.
    put_member(archive, "bad.o/", std::vector<std::uint8_t>(8, 0x64));
    const RunResult both = run_quillon({"--require", "default", write_temp_file("gate2.a", archive.data())});
    EXPECT_EQ(both.status, 1);
}

TEST(ArchiveBounds, MemberNamesCannotCloseTheHeadingAndUnknownNamesSaySo) {
    // The name contains what would end a heading, ") <==", and a tab, which separates the
    // --oneline columns. "/0" refers to it, while "/9999" points far past the 15 bytes of this
    // member.
    const std::string long_names = "evil) <==\tx.o/\n";
    Bytes archive;
    archive.put_bytes(0, "!<arch>\n");
    put_member(archive, "//", std::vector<std::uint8_t>(long_names.begin(), long_names.end()));
    put_member(archive, "/0", object_file().data());
    put_member(archive, "/9999", object_file().data());
    const std::string path = write_temp_file("names.a", archive.data());
    const RunResult text = run_quillon({"--color", "never", path});
    EXPECT_EQ(text.status, 0) << text.err;
    // In a heading "<" is written as \x3c and the tab as \x09, so the only "<==" on the line is
    // the real end.
    EXPECT_NE(text.out.find("\n==> " + path + "(evil) \\x3c==\\x09x.o) <==\nCOFF object\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n==> " + path +
                            "(/9999) <==\n(member name: the long-name offset lies outside the long names "
                            "member)\nCOFF object\n"),
              std::string::npos)
        << text.out;
    const std::vector<rapidjson::Document> objects = json_lines(run_quillon({"--json", path}).out);
    ASSERT_EQ(objects.size(), 3u);
    // JSON keeps the "<", which ends nothing there, but still shows the tab as the text \x09.
    EXPECT_STREQ(objects[1]["member_name"].GetString(), "evil) <==\\x09x.o");
    EXPECT_TRUE(objects[1]["member_name_problem"].IsNull());
    // A name that cannot be resolved falls back to the raw header field, and the reason goes into
    // a member of its own, which is null for the name that was found.
    EXPECT_STREQ(objects[2]["member_name"].GetString(), "/9999");
    EXPECT_STREQ(objects[2]["member_name_problem"].GetString(),
                 "the long-name offset lies outside the long names member");
    const RunResult line = run_quillon({"--oneline", path});
    EXPECT_NE(line.out.find("\n" + path + "(/9999)\tobject\t"), std::string::npos) << line.out;
}

TEST(ArchiveBounds, AMembersMessageCutsItsName) {
    // A name of 300 bytes: the message keeps the first 256 and says "...".
    const std::string name(300, 'n');
    const std::string long_names = name + "/\n";
    Bytes object = object_file();
    // The object has to fail so that there is a message to cut: 200 section headers do not fit in
    // its 287 bytes.
    object.put_u16(NumberOfSections, 200);
    Bytes archive;
    archive.put_bytes(0, "!<arch>\n");
    put_member(archive, "//", std::vector<std::uint8_t>(long_names.begin(), long_names.end()));
    put_member(archive, "/0", object.data());
    const std::string path = write_temp_file("long.a", archive.data());
    // The message goes to stderr in the same words whatever the output mode. "--color=never" is
    // the one-argument form of the option, which lets each mode be a single string.
    for (const char* mode : {"--color=never", "--json", "--oneline"}) {
        const RunResult r = run_quillon({mode, path});
        SCOPED_TRACE(mode);
        EXPECT_EQ(r.err, "error: '" + path + "(" + name.substr(0, 256) + "...)': offset 0x14 exceeds file size\n");
        EXPECT_EQ(r.status, 1);
    }
}

}  // namespace
}  // namespace testpe
