// --all and --json: the COFF symbol table an image's PointerToSymbolTable
// points at, each record placed by hand in the overlay, and how the walk
// keeps to the table, its string table and the file.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdio>
#include <string>

#include "e2e/expect.h"
#include "e2e/lab.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

// Builds small PE images whose symbol tables are written byte by byte, runs the program on them,
// and compares the printed block, the JSON and the exit status with results worked out by hand.
// put_symbol fills records, with_symbols makes room for them in the overlay and patches the
// header, and table_block cuts the block out of the report. The string table has no pointer of its
// own: it begins right after the last counted record, so the count also decides where a test must
// write its strings. The text and JSON tests share one well-formed table, while the lying ones are
// built case by case.
constexpr std::uint32_t table_offset = 0x1400;  // the overlay: after the section's raw data at 0x400-0x1400
constexpr std::uint32_t record_size = 18;
// Section numbers are signed 16-bit values in the format, so -1 and -2 are written here as 0xffff
// and 0xfffe. Positive numbers are 1-based section indexes.
constexpr std::uint16_t undefined = 0, absolute = 0xffff, debug = 0xfffe;
constexpr std::uint8_t external = 2, static_class = 3, label = 6, function = 101, file_class = 103, weak = 105;

struct Symbol {
    std::string name;         // up to 8 bytes in the record, unless long_name is set
    std::uint32_t long_name;  // an offset in the string table, or 0
    std::uint32_t value;
    std::uint16_t section;
    std::uint16_t type;
    std::uint8_t storage_class;
    std::uint8_t aux;
};

// Overwrites the 18 bytes of one record: name at 0, value at 8, section at 12, type at 14, class
// at 16, auxiliary count at 17. Only the count of auxiliary records is written, so the caller
// fills them and skips their indexes: a symbol at 0 with aux 2 owns records 1 and 2, and the next
// symbol goes at 3.
void put_symbol(Bytes& file, std::uint32_t index, const Symbol& s, std::size_t table = table_offset) {
    const std::size_t at = table + std::size_t{index} * record_size;
    // Four zero bytes where the name would start mark the next four as a string table offset. A
    // short name relies on the overlay's zeros for its padding.
    if (s.long_name != 0) {
        file.put_u32(at, 0);
        file.put_u32(at + 4, s.long_name);
    } else {
        file.put_bytes(at, s.name);
    }
    file.put_u32(at + 8, s.value);
    file.put_u16(at + 12, s.section);
    file.put_u16(at + 14, s.type);
    file.put_u8(at + 16, s.storage_class);
    file.put_u8(at + 17, s.aux);
}

// Counts from table_offset only; a table placed elsewhere passes its start to put_symbol or uses
// plain file offsets.
std::size_t record_at(std::uint32_t index) { return table_offset + std::size_t{index} * record_size; }

// A lab image with `count` records at 0x1400 in a 0x300-byte overlay
// (the file ends at 0x1700), written by `fill`.
std::vector<std::uint8_t> with_symbols(std::uint32_t count, const std::function<void(Bytes&)>& fill,
                                       std::uint32_t pointer = table_offset) {
    Lab l;
    // The zeros matter: a record that a test leaves unwritten reads as value 0, section UNDEFINED,
    // class NULL and no auxiliary records.
    l.image.overlay.assign(0x300, 0);
    l.image.PointerToSymbolTable = pointer;
    // The lambda refers to l, count and fill by reference, so build() has to run before this
    // function returns.
    l.patch = [&](Bytes& file) {
        // The file header follows the 4-byte PE signature, hence the + 4. The count is stored as
        // given, whatever fill writes, which lets a test claim more records than exist.
        file.put_u32(l.image.e_lfanew + 4 + file_field::NumberOfSymbols, count);
        fill(file);
    };
    return l.build();
}

// A row of the table: index, value, section, type, class, aux count, name.
std::string row(unsigned index, std::uint32_t value, const char* section, unsigned type, const char* storage_class,
                unsigned aux, const std::string& name) {
    // The buffer takes only the fixed columns. The name is appended as a string afterwards, so its
    // length cannot cut the row short.
    char line[160];
    std::snprintf(line, sizeof line, "  [%5u] 0x%08x %-9s 0x%04x %-16s %3u ", index, value, section, type,
                  storage_class, aux);
    return line + name + "\n";
}

// The report with --all from the symbol table's block on (the overlay's
// line before it names the table too).
Tail table_block(const std::vector<std::uint8_t>& bytes) {
    // The leading newline ties the match to the start of a line; it is then dropped so that
    // expected texts can begin with the heading itself.
    Tail t = tail_of(bytes, "\nCOFF symbol table");
    if (t.text.starts_with('\n')) t.text.erase(0, 1);
    return t;
}

// Expected only when the table has records: with a count of 0 the heading line stands alone.
const std::string header = "  index   value      section   type   class            aux name\n";

// Every kind of auxiliary record, short and long names, and the special
// section numbers, in one table of 18 records and a string table of 53 bytes.
std::vector<std::uint8_t> every_kind() {
    // The 18 records are ten symbols and their 2+1+1+1+1+1+1 = 8 auxiliary records.
    return with_symbols(18, [](Bytes& file) {
        put_symbol(file, 0, {".file", 0, 0, debug, 0, file_class, 2});
        file.put_bytes(record_at(1), std::string("a_rather_long_name.c"));  // over both records
        // An auxiliary record has no tag of its own; the symbol before it decides its layout.
        // Class EXTERNAL, type 0x20 and a positive section number make record 4 a function
        // definition. Name offset 4 is the first string, just past the size field.
        put_symbol(file, 3, {"", 4, 0x10, 1, 0x20, external, 1});
        file.put_u32(record_at(4) + 4, 0x20);  // TotalSize
        put_symbol(file, 5, {".bf", 0, 0x10, 1, 0, function, 1});
        file.put_u16(record_at(6) + 4, 7);   // Linenumber
        file.put_u32(record_at(6) + 12, 9);  // PointerToNextFunction
        put_symbol(file, 7, {".text$x", 0, 0, 1, 0, static_class, 1});
        file.put_u32(record_at(8), 0x20);            // Length
        file.put_u16(record_at(8) + 4, 2);           // NumberOfRelocations
        file.put_u32(record_at(8) + 8, 0x12345678);  // CheckSum
        file.put_u8(record_at(8) + 14, 2);           // Selection: ANY
        put_symbol(file, 9, {"weak", 0, 0, undefined, 0, weak, 1});
        file.put_u32(record_at(10), 3);      // TagIndex
        file.put_u32(record_at(10) + 4, 3);  // Characteristics: SEARCH_ALIAS
        // A LABEL symbol gives its auxiliary record no known layout, so the expected text is a hex
        // dump. The bytes 1 to 18 show that the whole record comes out, in order.
        put_symbol(file, 11, {"label", 0, 4, 1, 0, label, 1});
        for (std::uint8_t i = 0; i < 18; ++i) file.put_u8(record_at(12) + i, static_cast<std::uint8_t>(i + 1));
        put_symbol(file, 13, {"absolute", 0, 0x1234, absolute, 0, external, 0});  // all 8 bytes: no NUL
        // 0x9999 is 39321, far past the 53-byte string table, so the text shows /39321 and the
        // JSON a null name.
        put_symbol(file, 14, {"", 0x9999, 0, undefined, 0, external, 0});
        put_symbol(file, 15, {".file", 0, 0, debug, 0, file_class, 1});
        file.put_u32(record_at(16) + 4, 32);  // GNU's long file name: 4 zero bytes, then its offset
        // Neither value has a name: 0xfffb is expected as the signed number -5, and class 200 as
        // its number.
        put_symbol(file, 17, {"classy", 0, 0, 0xfffb, 0, 200, 0});
        // 18 records of 18 bytes are 324 = 0x144 bytes, which puts the string table at 0x1544.
        const std::size_t strings = record_at(18);
        file.put_u32(strings, 53);
        // The table's size includes its own 4 bytes: 4 + 28 for the first name with its NUL + 21
        // for the second = 53. The second name thus starts at 32, the offset stored in record 16.
        // The explicit length 49 keeps the embedded NULs; built from the literal alone, the string
        // would stop at the first.
        file.put_bytes(strings + 4, std::string("a_function_with_a_long_name\0gnu_long_file_name.c\0", 49));
    });
}

// The bracketed index counts records, so it jumps over auxiliary ones: 0, 3, 5 and so on. TagIndex
// uses the same numbering: the weak symbol's 3 is the function.
TEST(CoffSymbols, EveryKindOfRecordInFull) {
    const Tail t = table_block(every_kind());
    EXPECT_EQ(t.text,
              "COFF symbol table: 18 records at offset 0x00001400; string table: 53 bytes at offset 0x00001544\n" +
                  header + row(0, 0, "DEBUG", 0, "FILE", 2, ".file") + "          file: a_rather_long_name.c\n" +
                  row(3, 0x10, "1", 0x20, "EXTERNAL", 1, "a_function_with_a_long_name") +
                  "          function definition: TagIndex 0, TotalSize 0x00000020, PointerToLinenumber 0x00000000, "
                  "PointerToNextFunction 0x00000000\n" +
                  row(5, 0x10, "1", 0, "FUNCTION", 1, ".bf") +
                  "          function lines: Linenumber 7, PointerToNextFunction 0x00000009\n" +
                  row(7, 0, "1", 0, "STATIC", 1, ".text$x") +
                  "          section definition: Length 0x00000020, NumberOfRelocations 2, NumberOfLinenumbers 0, "
                  "CheckSum 0x12345678, Number 0, Selection 2 (ANY)\n" +
                  row(9, 0, "UNDEFINED", 0, "WEAK_EXTERNAL", 1, "weak") +
                  "          weak external: TagIndex 3, Characteristics 3 (SEARCH_ALIAS)\n" +
                  row(11, 4, "1", 0, "LABEL", 1, "label") +
                  "          auxiliary record: 0102030405060708090a0b0c0d0e0f101112\n" +
                  row(13, 0x1234, "ABSOLUTE", 0, "EXTERNAL", 0, "absolute") +
                  row(14, 0, "UNDEFINED", 0, "EXTERNAL", 0, "/39321 (outside the string table)") +
                  row(15, 0, "DEBUG", 0, "FILE", 1, ".file") + "          file: gnu_long_file_name.c\n" +
                  row(17, 0, "-5", 0, "200", 0, "classy") + absent_blocks_from("Warnings"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
}

TEST(CoffSymbols, TheJsonHoldsTheTableOnlyWhenAskedFor) {
    // Often ten times the rest of the report: --all or --only adds it.
    const std::string path = write_temp_file("symbols-asked.dll", every_kind());
    const struct {
        std::vector<std::string> options;
        bool present;
    } cases[] = {
        {{"--json"}, false},
        {{"--json", "--hashes"}, false},
        {{"--json", "--all"}, true},
        {{"--json", "--only", "coff_symbol_table"}, true},
        {{"--json", "--only", "imports"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.push_back(path);
        const RunResult r = run_quillon(args);
        // A failed ASSERT inside the loop ends the whole test, so the later cases do not run
        // either.
        ASSERT_EQ(r.status, 0) << r.err;
        rapidjson::Document report;
        report.Parse(r.out.c_str());
        ASSERT_FALSE(report.HasParseError());
        EXPECT_EQ(report.HasMember("coff_symbol_table"), c.present);
        if (c.present) {
            // HasMember would also accept a null member, so the type is checked too.
            EXPECT_TRUE(report["coff_symbol_table"].IsObject());
        }
    }
}

// The symbols array is indexed by symbol, with auxiliary records nested in each, while the text
// numbers records: symbols[3] is record 7 and symbols[7] is record 14.
TEST(CoffSymbols, TheJsonHoldsWhatTheTextShows) {
    const RunResult r = run_quillon({"--json", "--all", write_temp_file("symbols.dll", every_kind())});
    ASSERT_EQ(r.status, 0) << r.err;
    rapidjson::Document report;
    report.Parse(r.out.c_str());
    ASSERT_FALSE(report.HasParseError());
    const rapidjson::Value& table = report["coff_symbol_table"];
    EXPECT_EQ(table["offset"].GetUint(), table_offset);
    EXPECT_EQ(table["NumberOfSymbols"].GetUint(), 18u);
    EXPECT_EQ(table["string_table"]["size"].GetUint(), 53u);
    // Equal to the declared size here, because 53 bytes from 0x1544 end well before the file does
    // at 0x1700.
    EXPECT_EQ(table["string_table"]["room"].GetUint(), 53u);
    const rapidjson::Value& symbols = table["symbols"];
    ASSERT_EQ(symbols.Size(), 10u);  // the symbols, not their auxiliary records
    EXPECT_STREQ(symbols[0]["aux"][0]["name"].GetString(), "a_rather_long_name.c");
    EXPECT_STREQ(symbols[1]["name"].GetString(), "a_function_with_a_long_name");
    EXPECT_EQ(symbols[1]["name_offset"].GetUint(), 4u);
    EXPECT_STREQ(symbols[1]["aux"][0]["kind"].GetString(), "function_definition");
    EXPECT_STREQ(symbols[3]["aux"][0]["selection"].GetString(), "ANY");
    EXPECT_STREQ(symbols[4]["aux"][0]["search"].GetString(), "SEARCH_ALIAS");
    EXPECT_STREQ(symbols[5]["aux"][0]["bytes"].GetString(), "0102030405060708090a0b0c0d0e0f101112");
    // The number stays unsigned as stored, and its meaning goes in a separate member.
    EXPECT_EQ(symbols[6]["SectionNumber"].GetUint(), 0xffffu);
    EXPECT_STREQ(symbols[6]["section"].GetString(), "ABSOLUTE");
    EXPECT_TRUE(symbols[7]["name"].IsNull());
    EXPECT_EQ(symbols[7]["name_offset"].GetUint(), 0x9999u);
    EXPECT_EQ(symbols[8]["aux"][0]["name_offset"].GetUint(), 32u);
    EXPECT_TRUE(symbols[9]["StorageClass_name"].IsNull());
}

// Tables whose counts and sizes lie: the block from its heading to the
// warnings, the error and the status.
TEST(CoffSymbols, CountsAndSizesThatLie) {
    struct Case {
        const char* what;
        std::uint32_t pointer, count;
        std::function<void(Bytes&)> fill;
        std::string expected, err;
        int status;
    };
    // Offset 4 is the lowest that can hold a name. The cases using this symbol differ only in the
    // string table; their lambdas capture it by reference, so it must outlive them.
    const Symbol long_name{"", 4, 0, 1, 0, external, 0};
    const Case cases[] = {
        {"auxiliary records past the table's end: the walk stops after the symbol", table_offset, 2,
         [](Bytes& file) {
             // Three auxiliary records are claimed but a count of 2 leaves only record 1, which is
             // dumped; the other 2 are just reported.
             put_symbol(file, 0, {"first", 0, 0, 1, 0, label, 3});
             // The string table starts where record 2 would be, at 0x1400 + 36 = 0x1424. A size of
             // 4 covers the size field alone, so it holds no names.
             file.put_u32(record_at(2), 4);
         },
         "COFF symbol table: 2 records at offset 0x00001400; string table: 4 bytes at offset 0x00001424\n" + header +
             row(0, 0, "1", 0, "LABEL", 3, "first") + "          auxiliary record: " + std::string(36, '0') +
             "\n          (2 more auxiliary records would pass the table's end: not read)\n",
         "", 0},
        {"a string table larger than the file: names read up to the end of the file", table_offset, 1,
         [&](Bytes& file) {
             put_symbol(file, 0, long_name);
             // The table starts at 0x1412 and the file ends at 0x1700, which leaves 0x2ee = 750 of
             // the 65536 bytes claimed.
             file.put_u32(record_at(1), 0x10000);
             file.put_bytes(record_at(1) + 4, std::string("abc\0", 4));
         },
         "COFF symbol table: 1 records at offset 0x00001400; string table: 65536 bytes at offset 0x00001412 (cut to "
         "750 by the end of the file)\n" +
             header + row(0, 0, "1", 0, "EXTERNAL", 0, "abc"),
         "", 0},
        {"a long name without its NUL: cut at the end of the string table", table_offset, 1,
         [&](Bytes& file) {
             put_symbol(file, 0, long_name);
             file.put_u32(record_at(1), 8);
             // Size 8 leaves 4 bytes after the size field, so the name ends at "abcd" although the
             // file goes on with "efgh": the table's end is the limit here, not the file's.
             file.put_bytes(record_at(1) + 4, std::string("abcdefgh"));
         },
         "COFF symbol table: 1 records at offset 0x00001400; string table: 8 bytes at offset 0x00001412\n" + header +
             row(0, 0, "1", 0, "EXTERNAL", 0, "abcd"),
         "", 0},
        {"a string table size under 4: no long names", table_offset, 1,
         [&](Bytes& file) {
             put_symbol(file, 0, long_name);
             file.put_u32(record_at(1), 2);
         },
         "COFF symbol table: 1 records at offset 0x00001400; string table: 2 bytes at offset 0x00001412 (under 4: no "
         "names)\n" +
             header + row(0, 0, "1", 0, "EXTERNAL", 0, "/4 (outside the string table)"),
         "", 0},
        {"a name at offset 0, where the size lies", table_offset, 1,
         [&](Bytes& file) {
             // With both name forms empty, the record's zeros read as string table offset 0.
             put_symbol(file, 0, {"", 0, 0, 1, 0, external, 0});
             // A 64-byte table has room for small offsets, so what rules the name out is its
             // offset pointing into the size field.
             file.put_u32(record_at(1), 0x40);
         },
         "COFF symbol table: 1 records at offset 0x00001400; string table: 64 bytes at offset 0x00001412\n" + header +
             row(0, 0, "1", 0, "EXTERNAL", 0, "/0 (outside the string table)"),
         "", 0},
        {"no room for the string table's size before the end of the file", 0x1700 - record_size, 1,
         [](Bytes& file) { file.put_bytes(0x1700 - record_size, std::string("last")); },
         "COFF symbol table: 1 records at offset 0x000016ee; string table: (none in the file)\n" + header +
             row(0, 0, "UNDEFINED", 0, "NULL", 0, "last"),
         "", 0},
        {"no records", table_offset, 0, [](Bytes& file) { file.put_u32(table_offset, 4); },
         "COFF symbol table: 0 records at offset 0x00001400; string table: 4 bytes at offset 0x00001400\n", "", 0},
        {"a FILE symbol whose name records leave the file: the walk ends there", 0x1700 - record_size, 2,
         [](Bytes& file) {
             // The record ends exactly at 0x1700. Its auxiliary record is within the count of 2
             // but would begin at the end of the file, so the message names the file, not the
             // table.
             put_symbol(file, 0, {".file", 0, 0, debug, 0, file_class, 1}, 0x1700 - record_size);
         },
         "COFF symbol table: 2 records at offset 0x000016ee; string table: (none in the file)\n" + header +
             row(0, 0, "DEBUG", 0, "FILE", 1, ".file") +
             "          (1 more auxiliary records would pass the end of the file: not read)\n"
             "  (the file holds 1 of the 2 records: the walk ends at its end)\n",
         "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tail t = table_block(with_symbols(c.count, c.fill, c.pointer));
        const std::size_t warnings = t.text.find("Warnings");
        // Text from the warnings on is left out, so these cases do not depend on it.
        EXPECT_EQ(warnings == std::string::npos ? t.text : t.text.substr(0, warnings), c.expected);
        EXPECT_EQ(t.err, c.err);
        EXPECT_EQ(t.status, c.status);
    }
}

// A count far past the file: the records that the file holds, then a line
// saying so; nothing is sized by the count, and the report does not fail
// (the loader never reads the table).
TEST(CoffSymbols, ACountPastTheFileEndsTheWalkAtTheFilesEnd) {
    // The count times 18 is 4831838208, which does not fit in 32 bits, so a 32-bit product would
    // place the table's end at a wrong offset. The empty fill leaves all records zero.
    const Tail t = table_block(with_symbols(0x10000000, [](Bytes&) {}));
    EXPECT_EQ(t.text.substr(0, t.text.find('\n') + 1),
              "COFF symbol table: 268435456 records at offset 0x00001400; string table: (none in the file)\n");
    std::size_t rows = 0;
    // Only rows start a line with two blanks and a bracket, so the heading, column names and
    // closing line are not counted.
    for (std::size_t at = t.text.find("\n  ["); at != std::string::npos; at = t.text.find("\n  [", at + 1)) ++rows;
    EXPECT_EQ(rows, 0x300u / record_size);  // 42 records lie in the 768 bytes
    EXPECT_NE(t.text.find("  (the file holds 42 of the 268435456 records: the walk ends at its end)\n" +
                          absent_blocks_from("Warnings")),
              std::string::npos);
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
}

}  // namespace
}  // namespace testpe
