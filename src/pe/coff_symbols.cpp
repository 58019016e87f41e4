/*
 * Locates a COFF symbol table and its string table, walks the symbols and decodes the auxiliary
 * records behind them. locate_coff_symbol_table comes first: the cursor's bounds, record layout
 * and long names all rest on the CoffSymbolTable it returns. For each symbol, aux_kind() tells
 * which decoder suits its auxiliary records, and aux_in_table how many may be read. The functions
 * at the end turn stored values into names, with null for a value they do not list.
 */
#include "pe/coff_symbols.h"

#include <algorithm>

#include "image/field.h"
#include "image/pe_format.h"

namespace quillon {
namespace {

// The name in the `room` bytes at `record`: up to the first NUL, or, when
// the first 4 bytes are 0, the long name their next 4 give the offset of.
SymbolName name_in(const ImageBuffer& file, const CoffSymbolTable& table, const std::uint8_t* record,
                   std::uint64_t room) {
    // offset is set for long names alone, so a caller can tell the two forms apart even when text
    // is empty.
    SymbolName name;
    if (load<pe::SymbolLongName::Zeroes>(record) == 0) {
        const std::uint32_t at = load<pe::SymbolLongName::Offset>(record);
        name.offset = at;
        // The first 4 bytes of the table are its size: no name lies there.
        if (at >= pe::StringTableSize::size && at < table.strings_room) {
            // Offsets count from the start of the table, size field included, so the first name
            // can lie at 4.
            name.text = file.cstring(table.strings_offset + at, table.strings_room - at);
        } else {
            name.outside = true;
        }
        return name;
    }
    // A name that fills its field has no NUL: find then returns npos and substr keeps all the
    // bytes. An 8-character symbol name thus comes back whole, while ".text" stops at 5.
    const std::string_view bytes(reinterpret_cast<const char*>(record), room);
    name.text = bytes.substr(0, bytes.find('\0'));
    return name;
}

}  // namespace

// record_size must not be 0, as the room is divided by it.
CoffSymbolTable locate_coff_symbol_table(const ImageBuffer& file, std::uint32_t pointer, std::uint32_t count,
                                         std::uint8_t record_size) {
    CoffSymbolTable table;
    table.record_size = record_size;
    // Without a table the counts and the string room stay 0, so a cursor yields nothing and each
    // long name is marked outside.
    if (pointer == 0) return table;
    table.offset = pointer;
    table.count = count;
    // No overflow: a 32-bit count times a one-byte size.
    table.strings_offset = table.offset + std::uint64_t{count} * record_size;
    const std::uint64_t room = table.offset < file.size() ? file.size() - table.offset : 0;
    // With 1000 bytes left and 18 a record, at most 55 records are whole. count itself keeps the
    // header's number.
    table.records_in_file = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room / record_size));
    // The string table's place follows from the full count, so a table cut short by the end of the
    // file also loses its long names: strings_size stays empty and strings_room 0.
    if (!run_fits(file.size(), table.strings_offset, 1, pe::StringTableSize::size)) return table;
    table.strings_size = load<pe::StringTableSize::Size>(file.view<pe::StringTableSize>(table.strings_offset));
    // The size includes its own 4 bytes, so 4 means a table without names. A smaller value is
    // still kept in strings_size, but opens no room.
    if (*table.strings_size >= pe::StringTableSize::size) {
        table.strings_room = std::min<std::uint64_t>(*table.strings_size, file.size() - table.strings_offset);
    }
    return table;
}

// The order of the tests decides where they overlap. An EXTERNAL function in section 1 is a
// FunctionDefinition; the same symbol in section 0 with Value 0 falls through to WeakExternal.
AuxKind CoffSymbol::aux_kind() const {
    // Section numbers are signed: 0 and the negative ones name no section.
    const bool in_section = section() > 0;
    // The low 4 bits hold the base type and the next 2 the derived type. Type 0x20 passes: its low
    // bits are 0, and 0x20 >> 4 is 2, a function.
    const bool function_type = (Type & 0xf) == 0 && ((Type >> 4) & 0x3) == pe::IMAGE_SYM_DTYPE_FUNCTION;
    if (StorageClass == pe::IMAGE_SYM_CLASS_EXTERNAL && function_type && in_section) {
        return AuxKind::FunctionDefinition;
    }
    // The second condition ignores the storage class, so even a STATIC symbol with section 0 and
    // Value 0 is taken here, before the tests below.
    if (StorageClass == pe::IMAGE_SYM_CLASS_WEAK_EXTERNAL || (section() == 0 && Value == 0)) {
        return AuxKind::WeakExternal;
    }
    if (StorageClass == pe::IMAGE_SYM_CLASS_FILE) return AuxKind::File;
    if (StorageClass == pe::IMAGE_SYM_CLASS_STATIC ||
        (StorageClass == pe::IMAGE_SYM_CLASS_EXTERNAL && section() == -1)) {
        return AuxKind::SectionDefinition;
    }
    if (StorageClass == pe::IMAGE_SYM_CLASS_FUNCTION) return AuxKind::FunctionLines;
    return AuxKind::Unknown;
}

template <typename S>
void read_fields(const ImageBuffer& file, const CoffSymbolTable& table, CoffSymbol& symbol) {
    const std::uint8_t* record = file.view<S>(symbol.offset);
    symbol.Value = load<typename S::Value>(record);
    // Kept as stored. section() picks the width to sign-extend from by record_size, so that must
    // match the layout read here.
    symbol.SectionNumber = load<typename S::SectionNumber>(record);
    symbol.Type = load<typename S::Type>(record);
    symbol.StorageClass = load<typename S::StorageClass>(record);
    symbol.NumberOfAuxSymbols = load<typename S::NumberOfAuxSymbols>(record);
    symbol.name = name_in(file, table, field_at<typename S::ShortName>(record), S::ShortName::width);
}

void CoffSymbolCursor::read_record(CoffSymbol& symbol) const {
    // The record size is what tells a big object's table from an ordinary one.
    if (table_.record_size == big_object_symbol_size) {
        read_fields<pe::IMAGE_SYMBOL_EX>(file_, table_, symbol);
    } else {
        read_fields<pe::IMAGE_SYMBOL>(file_, table_, symbol);
    }
}

// Leaves the walk of next() where it is. An index that lands on an auxiliary record is decoded as
// a symbol all the same, since nothing in the record marks it.
std::optional<CoffSymbol> CoffSymbolCursor::at(std::uint32_t index) const {
    if (index >= table_.records_in_file) return std::nullopt;
    CoffSymbol symbol;
    symbol.index = index;
    symbol.record_size = table_.record_size;
    symbol.offset = table_.offset + std::uint64_t{index} * table_.record_size;
    read_record(symbol);
    // `index` is below records_in_file, so the subtraction cannot wrap, and the result is at most
    // NumberOfAuxSymbols, so it fits 8 bits.
    symbol.aux_in_table = static_cast<std::uint8_t>(
        std::min<std::uint64_t>(symbol.NumberOfAuxSymbols, table_.records_in_file - std::uint64_t{index} - 1));
    return symbol;
}

// Steps over a symbol and its auxiliary records together: from index 5 with 2 of them, the next
// symbol is at 8.
std::optional<CoffSymbol> CoffSymbolCursor::next() {
    if (index_ >= table_.records_in_file) return std::nullopt;
    CoffSymbol symbol;
    symbol.index = static_cast<std::uint32_t>(index_);
    symbol.record_size = table_.record_size;
    symbol.offset = table_.offset + index_ * table_.record_size;
    read_record(symbol);
    const std::uint64_t after = table_.records_in_file - index_ - 1;  // records left after this one
    // Of 10 records, a symbol at index 8 that claims 3 auxiliary records has 1 left. As 1 is less
    // than 3, index_ goes to 10 and the next call returns nothing.
    symbol.aux_in_table = static_cast<std::uint8_t>(std::min<std::uint64_t>(symbol.NumberOfAuxSymbols, after));
    // Records that the table and the file do not hold are not walked into.
    index_ =
        symbol.aux_in_table < symbol.NumberOfAuxSymbols ? table_.records_in_file : index_ + 1 + symbol.aux_in_table;
    return symbol;
}

// The record carries no tag of its own, so the caller must choose the decoder by aux_kind(); this
// holds for the three decoders below too.
FunctionDefinition function_definition(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i) {
    using A = pe::AuxFunctionDefinition;
    const std::uint8_t* record = file.view<A>(symbol.aux_offset(i));
    return {load<A::TagIndex>(record), load<A::TotalSize>(record), load<A::PointerToLinenumber>(record),
            load<A::PointerToNextFunction>(record)};
}

FunctionLines function_lines(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i) {
    using A = pe::AuxFunctionLines;
    const std::uint8_t* record = file.view<A>(symbol.aux_offset(i));
    return {load<A::Linenumber>(record), load<A::PointerToNextFunction>(record)};
}

// TagIndex is the symbol table index of the default symbol, which CoffSymbolCursor::at can look
// up.
WeakExternal weak_external(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i) {
    using A = pe::AuxWeakExternal;
    const std::uint8_t* record = file.view<A>(symbol.aux_offset(i));
    return {load<A::TagIndex>(record), load<A::Characteristics>(record)};
}

// Number and HighNumber come back apart; in a big object HighNumber holds the upper 16 bits of the
// section number.
SectionDefinition section_definition(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i) {
    using A = pe::AuxSectionDefinition;
    const std::uint8_t* record = file.view<A>(symbol.aux_offset(i));
    return {load<A::Length>(record),
            load<A::NumberOfRelocations>(record),
            load<A::NumberOfLinenumbers>(record),
            load<A::CheckSum>(record),
            load<A::Number>(record),
            load<A::Selection>(record),
            load<A::HighNumber>(record)};
}

// Gives the whole record, 18 or 20 bytes by the symbol's record_size, for kinds that have no
// decoder.
std::span<const std::uint8_t> aux_bytes(const ImageBuffer& file, const CoffSymbol& symbol, unsigned i) {
    return {file.bytes(symbol.aux_offset(i), symbol.record_size), symbol.record_size};
}

// A file name may run on from one auxiliary record into the next, so they are read as a single
// field: 2 records of 18 bytes give 36 for the name. Without auxiliary records the name is empty.
SymbolName file_name(const ImageBuffer& file, const CoffSymbolTable& table, const CoffSymbol& symbol) {
    if (symbol.aux_in_table == 0) return {};
    // The whole run must lie in the file: the offset error where it does not.
    const std::uint64_t room = std::uint64_t{symbol.aux_in_table} * symbol.record_size;
    const std::uint8_t* records = file.bytes(symbol.aux_offset(0), room);
    return name_in(file, table, records, room);
}

// The class is an unsigned byte, so END_OF_FUNCTION, -1 in the format, is matched as 0xff. Values
// between the listed ones, such as 106, give null.
const char* storage_class_name(std::uint8_t storage_class) {
    switch (storage_class) {
        case 0xff: return "END_OF_FUNCTION";
        case 0: return "NULL";
        case 1: return "AUTOMATIC";
        case 2: return "EXTERNAL";
        case 3: return "STATIC";
        case 4: return "REGISTER";
        case 5: return "EXTERNAL_DEF";
        case 6: return "LABEL";
        case 7: return "UNDEFINED_LABEL";
        case 8: return "MEMBER_OF_STRUCT";
        case 9: return "ARGUMENT";
        case 10: return "STRUCT_TAG";
        case 11: return "MEMBER_OF_UNION";
        case 12: return "UNION_TAG";
        case 13: return "TYPE_DEFINITION";
        case 14: return "UNDEFINED_STATIC";
        case 15: return "ENUM_TAG";
        case 16: return "MEMBER_OF_ENUM";
        case 17: return "REGISTER_PARAM";
        case 18: return "BIT_FIELD";
        case 100: return "BLOCK";
        case 101: return "FUNCTION";
        case 102: return "END_OF_STRUCT";
        case 103: return "FILE";
        case 104: return "SECTION";
        case 105: return "WEAK_EXTERNAL";
        case 107: return "CLR_TOKEN";
        default: return nullptr;
    }
}

// Expects the signed number from CoffSymbol::section(). A raw 16-bit SectionNumber of 0xffff would
// arrive as 65535 and miss ABSOLUTE.
const char* special_section_name(std::int32_t section) {
    switch (section) {
        case 0: return "UNDEFINED";
        case -1: return "ABSOLUTE";
        case -2: return "DEBUG";
        default: return nullptr;
    }
}

// 0 has no name here and gives null, so a caller must test the result before printing it.
const char* comdat_selection_name(std::uint8_t selection) {
    switch (selection) {
        case 1: return "NODUPLICATES";
        case 2: return "ANY";
        case 3: return "SAME_SIZE";
        case 4: return "EXACT_MATCH";
        case pe::IMAGE_COMDAT_SELECT_ASSOCIATIVE: return "ASSOCIATIVE";
        case 6: return "LARGEST";
        case 7: return "NEWEST";
        default: return nullptr;
    }
}

// Takes the Characteristics of a WeakExternal as a whole value, not as a set of flags: 3 is
// SEARCH_ALIAS, not 1 and 2 together.
const char* weak_external_search_name(std::uint32_t characteristics) {
    switch (characteristics) {
        case 1: return "SEARCH_NOLIBRARY";
        case 2: return "SEARCH_LIBRARY";
        case 3: return "SEARCH_ALIAS";
        case 4: return "ANTI_DEPENDENCY";
        default: return nullptr;
    }
}

}  // namespace quillon
