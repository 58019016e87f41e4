// The COFF symbol table's walk, on tables placed in bare bytes: what each
// record decodes to, which layout its auxiliary records take, and the work
// the walk does, counted in the bytes it reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "pe/coff_symbols.h"

namespace quillon {
namespace {

constexpr std::size_t record = 18;

// Records placed from offset `base` of the bytes.
struct Table {
    std::vector<std::uint8_t> bytes;
    std::size_t base = 0;
    void symbol(std::size_t index, const std::string& name, std::uint16_t section, std::uint16_t type,
                std::uint8_t storage_class, std::uint8_t aux, std::uint32_t value = 0) {
        std::uint8_t* at = bytes.data() + base + index * record;
        std::memcpy(at, name.data(), std::min<std::size_t>(name.size(), 8));
        const std::uint8_t fields[] = {static_cast<std::uint8_t>(value),
                                       static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16),
                                       static_cast<std::uint8_t>(value >> 24),
                                       static_cast<std::uint8_t>(section),
                                       static_cast<std::uint8_t>(section >> 8),
                                       static_cast<std::uint8_t>(type),
                                       static_cast<std::uint8_t>(type >> 8),
                                       storage_class,
                                       aux};
        std::memcpy(at + 8, fields, sizeof fields);
    }
    void long_name(std::size_t index, std::uint32_t offset) {
        std::memset(bytes.data() + base + index * record, 0, 4);
        for (int i = 0; i < 4; ++i) bytes[base + index * record + 4 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    ImageBuffer buffer() const { return ImageBuffer::copy_of(bytes.data(), bytes.size()); }
};

// Which layout the auxiliary records take, by the symbol's class, type,
// section and value.
TEST(CoffSymbols, AuxiliaryRecordsTakeTheLayoutOfTheirSymbolsKind) {
    struct Case {
        const char* what;
        std::uint16_t section, type;
        std::uint8_t storage_class;
        std::uint32_t value;
        AuxKind kind;
    };
    const Case cases[] = {
        {"an external function in a section", 1, 0x20, 2, 0, AuxKind::FunctionDefinition},
        {"an external function undefined", 0, 0x20, 2, 0, AuxKind::WeakExternal},
        {"an external function at a negative section", 0xfff0, 0x20, 2, 0, AuxKind::Unknown},
        {"an external pointer to a function (not a function)", 1, 0x24, 2, 0, AuxKind::Unknown},
        {"a weak external", 0, 0, 105, 0, AuxKind::WeakExternal},
        {"a common symbol (undefined with a size)", 0, 0, 2, 16, AuxKind::Unknown},
        {"a file", 0xfffe, 0, 103, 0, AuxKind::File},
        {"a section's own symbol", 1, 0, 3, 0, AuxKind::SectionDefinition},
        {"an external in the absolute section", 0xffff, 0, 2, 0, AuxKind::SectionDefinition},
        {".bf", 1, 0, 101, 0, AuxKind::FunctionLines},
        {"a label", 1, 0, 6, 0, AuxKind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoffSymbol symbol;
        symbol.SectionNumber = c.section;
        symbol.Type = c.type;
        symbol.StorageClass = c.storage_class;
        symbol.Value = c.value;
        EXPECT_EQ(symbol.aux_kind(), c.kind);
    }
}

TEST(CoffSymbols, TheCursorPassesOverAuxiliaryRecordsAndStopsAtTheTablesEnd) {
    Table t{std::vector<std::uint8_t>(record + 6 * record + 8), record};
    t.symbol(0, ".text", 1, 0, 3, 1);
    t.symbol(2, "main", 1, 0x20, 2, 0, 0x40);
    t.symbol(3, "last", 1, 0, 6, 5);   // 2 records left: its 5 would pass the end
    t.bytes[record + 6 * record] = 6;  // the string table's size: 6, of which the file holds 8
    const ImageBuffer file = t.buffer();
    EXPECT_EQ(locate_coff_symbol_table(file, 0, 6).offset, 0u);  // a pointer of 0 is no table
    const CoffSymbolTable table = locate_coff_symbol_table(file, record, 6);
    EXPECT_EQ(table.offset, record);
    EXPECT_EQ(table.strings_offset, 7 * record);
    EXPECT_EQ(table.strings_size, 6u);
    EXPECT_EQ(table.strings_room, 6u);
    EXPECT_EQ(table.records_in_file, 6u);
    CoffSymbolCursor cursor(file, table);
    std::vector<std::pair<std::uint32_t, std::string>> seen;
    std::uint8_t last_in_table = 0;
    while (const std::optional<CoffSymbol> symbol = cursor.next()) {
        seen.emplace_back(symbol->index, std::string(symbol->name.text));
        last_in_table = symbol->aux_in_table;
    }
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {{0, ".text"}, {2, "main"}, {3, "last"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(last_in_table, 2);

    // A size past the file: the room is what the file holds.
    t.bytes[record + 6 * record + 1] = 1;  // 262
    EXPECT_EQ(locate_coff_symbol_table(t.buffer(), record, 6).strings_room, 8u);
    // A size under 4: no room at all.
    t.bytes[record + 6 * record] = 3;
    t.bytes[record + 6 * record + 1] = 0;
    EXPECT_EQ(locate_coff_symbol_table(t.buffer(), record, 6).strings_room, 0u);
}

// A name is read no further than the string table's room, however far
// the bytes after it run without a NUL, and a count past the file reads
// only the records inside it.
TEST(CoffSymbols, TheWalkReadsNoMoreThanTheRecordsAndTheRoomOfEachName) {
    constexpr std::size_t symbols = 100;
    Table t{std::vector<std::uint8_t>(symbols * record + 4 + 4000, 'x')};
    for (std::size_t i = 0; i < symbols; ++i) {
        t.symbol(i, "", 1, 0, 2, 0);
        t.long_name(i, 4);
    }
    const std::size_t strings = symbols * record;
    const std::uint32_t size = 12;  // 8 bytes of name room, then 3992 more 'x' without a NUL
    std::memcpy(t.bytes.data() + strings, &size, 4);
    const ImageBuffer file = t.buffer();
    const CoffSymbolTable table{0, symbols, symbols, strings, size, size};
    CoffSymbolCursor cursor(file, table);
    std::size_t count = 0;
    while (const std::optional<CoffSymbol> symbol = cursor.next()) {
        EXPECT_EQ(symbol->name.text, "xxxxxxxx");
        ++count;
    }
    EXPECT_EQ(count, symbols);
    EXPECT_EQ(file.meter().read(), symbols * (record + 8));

    // NumberOfSymbols far past the file: only the records inside it are
    // read, and the walk ends there.
    const std::vector<std::uint8_t> zeros(1000);
    const ImageBuffer short_file = ImageBuffer::copy_of(zeros.data(), zeros.size());
    const CoffSymbolTable endless = locate_coff_symbol_table(short_file, record, 0xffffffff);
    EXPECT_EQ(endless.records_in_file, (1000 - record) / record);
    EXPECT_FALSE(endless.strings_size);
    CoffSymbolCursor walk(short_file, endless);
    std::uint64_t walked = 0;
    while (walk.next()) ++walked;
    EXPECT_EQ(walked, endless.records_in_file);
    EXPECT_EQ(short_file.meter().read(), walked * record);
    // A table that starts past the end of the file holds no record.
    EXPECT_EQ(locate_coff_symbol_table(short_file, 5000, 3).records_in_file, 0u);
}

}  // namespace
}  // namespace quillon
