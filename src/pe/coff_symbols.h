// The COFF symbol table: 18-byte records from PointerToSymbolTable, each
// symbol followed by its auxiliary records, then the string table that holds
// the names longer than 8 bytes. Walked one symbol at a time, bounded by
// NumberOfSymbols and by the file; nothing is allocated from either. The
// loader never reads the table, so a table that the file does not hold
// whole is walked as far as the file goes and never fails a report.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "image/image_buffer.h"

namespace quillon {

// Where the table and its string table lie. Only the string table's 4-byte
// size is read to find this.
struct CoffSymbolTable {
    std::uint64_t offset = 0;           // PointerToSymbolTable; 0: there is none
    std::uint32_t count = 0;            // NumberOfSymbols: records, auxiliary ones included
    std::uint32_t records_in_file = 0;  // those of them that lie wholly inside the file
    // The string table begins right after the last record.
    std::uint64_t strings_offset = 0;
    // Its first 4 bytes, when they lie inside the file.
    std::optional<std::uint32_t> strings_size;
    // The bytes names may be read from: the size, cut to the end of the
    // file; 0 when the size is missing or under 4 (no name lies there).
    std::uint64_t strings_room = 0;
    // 18 bytes a record; 20 in a big object, whose section numbers are 32-bit.
    std::uint8_t record_size = 18;
};

inline constexpr std::uint8_t big_object_symbol_size = 20;

CoffSymbolTable locate_coff_symbol_table(const ImageBuffer& file, std::uint32_t pointer, std::uint32_t count,
                                         std::uint8_t record_size = 18);

// How the auxiliary records after a symbol are laid out, decided by the
// symbol as peers decide it.
enum class AuxKind {
    FunctionDefinition,  // EXTERNAL, a function type, in a section
    WeakExternal,        // WEAK_EXTERNAL, or undefined (section 0, Value 0)
    File,                // FILE: the file name over all the records
    SectionDefinition,   // STATIC (or EXTERNAL at ABSOLUTE)
    FunctionLines,       // FUNCTION: .bf, .lf, .ef
    Unknown,             // none of these: shown as raw bytes
};

// A name held in its record, or in the string table: 4 zero bytes, then
// its offset there.
struct SymbolName {
    // The bytes in the record up to the first NUL, or the long name read no
    // further than the string table's room; empty when its offset lies
    // outside the table (then outside is set).
    std::string_view text;
    std::optional<std::uint32_t> offset;  // a long name's offset in the string table
    bool outside = false;
};

struct CoffSymbol {
    std::uint32_t index = 0;   // of the symbol's record in the table
    std::uint64_t offset = 0;  // file offset of that record
    SymbolName name;
    std::uint32_t Value = 0;
    // As stored, 16 or 32 bits: 0xffff is -1 (ABSOLUTE), 0xfffe is -2 (DEBUG).
    std::uint32_t SectionNumber = 0;
    std::uint16_t Type = 0;
    std::uint8_t StorageClass = 0;
    std::uint8_t NumberOfAuxSymbols = 0;
    // The auxiliary records inside the table's NumberOfSymbols records and
    // the file; fewer than NumberOfAuxSymbols when they would run past the
    // end of either, and then this symbol is the last one walked.
    std::uint8_t aux_in_table = 0;
    std::uint8_t record_size = 18;

    // SectionNumber as the format reads it: signed, 1 for the first section.
    std::int32_t section() const {
        return record_size == 18 ? static_cast<std::int16_t>(SectionNumber) : static_cast<std::int32_t>(SectionNumber);
    }
    AuxKind aux_kind() const;
    // File offset of auxiliary record `i`.
    std::uint64_t aux_offset(unsigned i) const { return offset + record_size * (std::uint64_t{i} + 1); }
};

class CoffSymbolCursor {
public:
    CoffSymbolCursor(const ImageBuffer& file, const CoffSymbolTable& table) : file_(file), table_(table) {}
    // The next symbol, its auxiliary records passed over; nothing after the
    // last record the table and the file hold, or after a symbol whose
    // auxiliary records run past either's end.
    std::optional<CoffSymbol> next();
    // The record at `index`, read as a symbol (a relocation names its symbol
    // by index); nothing past the records the table and the file hold.
    std::optional<CoffSymbol> at(std::uint32_t index) const;

private:
    void read_record(CoffSymbol& symbol) const;

    const ImageBuffer& file_;
    const CoffSymbolTable& table_;
    std::uint64_t index_ = 0;
};

struct FunctionDefinition {
    std::uint32_t TagIndex = 0;
    std::uint32_t TotalSize = 0;
    std::uint32_t PointerToLinenumber = 0;
    std::uint32_t PointerToNextFunction = 0;
};
struct FunctionLines {
    std::uint16_t Linenumber = 0;
    std::uint32_t PointerToNextFunction = 0;
};
struct WeakExternal {
    std::uint32_t TagIndex = 0;
    std::uint32_t Characteristics = 0;
};
struct SectionDefinition {
    std::uint32_t Length = 0;
    std::uint16_t NumberOfRelocations = 0;
    std::uint16_t NumberOfLinenumbers = 0;
    std::uint32_t CheckSum = 0;
    std::uint16_t Number = 0;
    std::uint8_t Selection = 0;
    std::uint16_t HighNumber = 0;
};

// Auxiliary record `i` of `symbol` (i < aux_in_table), decoded as each kind.
FunctionDefinition function_definition(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i);
FunctionLines function_lines(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i);
WeakExternal weak_external(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i);
SectionDefinition section_definition(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i);
std::span<const std::uint8_t> aux_bytes(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i);
// The file name of a FILE symbol: its auxiliary records' bytes up to the
// first NUL, or, where they begin with 4 zero bytes (as GNU tools write a
// long one), the name at the offset that follows in the string table.
SymbolName file_name(const ImageBuffer& file, const CoffSymbolTable& table, const CoffSymbol& symbol);

// Names of the format's values; null for a value the format does not name.
const char* storage_class_name(std::uint8_t storage_class);
const char* special_section_name(std::int32_t section);  // 0 UNDEFINED, -1 ABSOLUTE, -2 DEBUG
const char* comdat_selection_name(std::uint8_t selection);
const char* weak_external_search_name(std::uint32_t characteristics);

}  // namespace quillon
