/*
 * Finds the dynamic value relocation table, steps through its entries and decodes ARM64X fixups.
 * locate_dynamic_relocations() turns load configuration values into a file offset, which has
 * meaning only when the kind is At. decode_dynamic_relocation_table() reads the header there, and
 * DynamicRelocationCursor steps from entry to entry by their stated sizes. Arm64xFixupCursor works
 * a level lower, on the 16-bit units of one relocation block. Both cursors move only forward, and
 * a malformed record ends the walk for good, leaving a state that the caller can query.
 */
#include "pe/dynamic_relocations.h"

#include "image/field.h"
#include "pe/load_config.h"
#include "pe/tls.h"

namespace quillon {
namespace {

struct IMAGE_DYNAMIC_RELOCATION_TABLE : Record<8> {
    using Version = Field<std::uint32_t, 0>;
    using Size = Field<std::uint32_t, 4>;
    using all_fields = FieldList<Version, Size>;
};
static_assert(fields_tile<IMAGE_DYNAMIC_RELOCATION_TABLE>());

// Version 1 entries: the Symbol is as wide as an address.
struct IMAGE_DYNAMIC_RELOCATION32 : Record<8> {
    using Symbol = Field<std::uint32_t, 0>;
    using BaseRelocSize = Field<std::uint32_t, 4>;
    using all_fields = FieldList<Symbol, BaseRelocSize>;
};
static_assert(fields_tile<IMAGE_DYNAMIC_RELOCATION32>());

struct IMAGE_DYNAMIC_RELOCATION64 : Record<12> {
    using Symbol = Field<std::uint64_t, 0>;
    using BaseRelocSize = Field<std::uint32_t, 8>;
    using all_fields = FieldList<Symbol, BaseRelocSize>;
};
static_assert(fields_tile<IMAGE_DYNAMIC_RELOCATION64>());

// Version 2 entries: HeaderSize counts these fields and whatever follows
// them before the fixups.
struct IMAGE_DYNAMIC_RELOCATION32_V2 : Record<20> {
    using HeaderSize = Field<std::uint32_t, 0>;
    using FixupInfoSize = Field<std::uint32_t, 4>;
    using Symbol = Field<std::uint32_t, 8>;
    using SymbolGroup = Field<std::uint32_t, 12>;
    using Flags = Field<std::uint32_t, 16>;
    using all_fields = FieldList<HeaderSize, FixupInfoSize, Symbol, SymbolGroup, Flags>;
};
static_assert(fields_tile<IMAGE_DYNAMIC_RELOCATION32_V2>());

struct IMAGE_DYNAMIC_RELOCATION64_V2 : Record<24> {
    using HeaderSize = Field<std::uint32_t, 0>;
    using FixupInfoSize = Field<std::uint32_t, 4>;
    using Symbol = Field<std::uint64_t, 8>;
    using SymbolGroup = Field<std::uint32_t, 16>;
    using Flags = Field<std::uint32_t, 20>;
    using all_fields = FieldList<HeaderSize, FixupInfoSize, Symbol, SymbolGroup, Flags>;
};
static_assert(fields_tile<IMAGE_DYNAMIC_RELOCATION64_V2>());

// Version 1 stores no header size, so the record's own size stands in for it and next() can step
// over both versions alike. SymbolGroup and Flags stay 0.
template <typename Entry>
DynamicRelocation read_v1(const std::uint8_t* record) {
    DynamicRelocation entry;
    entry.Symbol = load<typename Entry::Symbol>(record);
    entry.HeaderSize = static_cast<std::uint32_t>(Entry::size);
    entry.FixupInfoSize = load<typename Entry::BaseRelocSize>(record);
    return entry;
}

// HeaderSize is passed on as the file states it; next() must check it before using it as a step.
template <typename Entry>
DynamicRelocation read_v2(const std::uint8_t* record) {
    DynamicRelocation entry;
    entry.HeaderSize = load<typename Entry::HeaderSize>(record);
    entry.FixupInfoSize = load<typename Entry::FixupInfoSize>(record);
    entry.Symbol = load<typename Entry::Symbol>(record);
    entry.SymbolGroup = load<typename Entry::SymbolGroup>(record);
    entry.Flags = load<typename Entry::Flags>(record);
    return entry;
}

}  // namespace

// The section form wins whenever its section number is not 0: if it then fails, the VA is not
// tried instead. A value that load_config_value() does not supply counts as 0, which reads as not
// set.
DynamicRelocationsPlace locate_dynamic_relocations(const LoadConfig& config, const SectionTable& sections,
                                                   const RvaMap& map, std::uint64_t image_base, bool pe32_plus) {
    using Kind = DynamicRelocationsPlace::Kind;
    DynamicRelocationsPlace place;
    const std::uint64_t section = load_config_value(config, "DynamicValueRelocTableSection").value_or(0);
    if (section != 0) {
        place.section = static_cast<std::uint16_t>(section);
        const std::uint32_t in_section =
            static_cast<std::uint32_t>(load_config_value(config, "DynamicValueRelocTableOffset").value_or(0));
        if (section > sections.count) {
            place.kind = Kind::SectionTooHigh;
            return place;
        }
        const Section holder = sections.at(static_cast<std::uint32_t>(section - 1));
        place.rva = holder.VirtualAddress + in_section;
        // rva is already filled in, so a caller can still report where the table was said to lie.
        // The offset must be strictly below the raw size: with 0x200 bytes, 0x1FF passes and 0x200
        // fails.
        if (in_section >= holder.SizeOfRawData) {
            place.kind = Kind::OutsideSection;
            return place;
        }
        place.kind = Kind::At;
        place.offset = std::uint64_t{holder.PointerToRawData} + in_section;
        return place;
    }
    const std::uint64_t va = load_config_value(config, "DynamicValueRelocTable").value_or(0);
    if (va == 0) return place;
    const std::optional<std::uint32_t> rva = rva_of_address(va, image_base, pe32_plus);
    // An address with no RVA gets a default location, whose place is Absent, so it ends as
    // NotInSection below, just as an RVA of 0 does.
    const DirectoryLocation where = rva ? locate_directory(map, *rva) : DirectoryLocation{};
    place.rva = rva.value_or(0);
    if (where.place != DirectoryLocation::Place::At) {
        place.kind = Kind::NotInSection;
        return place;
    }
    place.kind = Kind::At;
    place.offset = where.offset;
    return place;
}

const char* dynamic_relocation_symbol_name(std::uint64_t symbol) {
    switch (symbol) {
        case 1: return "GUARD_RF_PROLOGUE";
        case 2: return "GUARD_RF_EPILOGUE";
        case 3: return "GUARD_IMPORT_CONTROL_TRANSFER";
        case 4: return "GUARD_INDIR_CONTROL_TRANSFER";
        case 5: return "GUARD_SWITCHTABLE_BRANCH";
        case 6: return "ARM64X";
        case 7: return "FUNCTION_OVERRIDE";
        default: return nullptr;
    }
}

DynamicRelocationTable decode_dynamic_relocation_table(const ImageBuffer& image, std::uint64_t offset) {
    using T = IMAGE_DYNAMIC_RELOCATION_TABLE;
    const std::uint8_t* header = image.view<T>(offset);
    return {load<T::Version>(header), load<T::Size>(header), offset + T::size};
}

// A version other than 1 or 2 starts with nothing left, so next() ends at once and cut_short()
// stays false.
DynamicRelocationCursor::DynamicRelocationCursor(const ImageBuffer& image, const DynamicRelocationTable& table,
                                                 bool pe32_plus)
    : image_(image),
      version_(table.Version),
      pe32_plus_(pe32_plus),
      offset_(table.entries_offset),
      left_(table.Version == 1 || table.Version == 2 ? table.Size : 0) {}

// An entry is checked in two stages: left_ must first cover the fixed fields, then the header and
// fixup sizes read from them. Either failure sets left_ to 0, so later calls return nothing too.
std::optional<DynamicRelocation> DynamicRelocationCursor::next() {
    if (left_ == 0) return std::nullopt;
    const std::uint64_t fixed =
        version_ == 1 ? (pe32_plus_ ? IMAGE_DYNAMIC_RELOCATION64::size : IMAGE_DYNAMIC_RELOCATION32::size)
                      : (pe32_plus_ ? IMAGE_DYNAMIC_RELOCATION64_V2::size : IMAGE_DYNAMIC_RELOCATION32_V2::size);
    if (left_ < fixed) {
        cut_short_ = true;
        left_ = 0;
        return std::nullopt;
    }
    const std::uint8_t* record = image_.bytes(offset_, fixed);
    DynamicRelocation entry = version_ == 1 ? (pe32_plus_ ? read_v1<IMAGE_DYNAMIC_RELOCATION64>(record)
                                                          : read_v1<IMAGE_DYNAMIC_RELOCATION32>(record))
                                            : (pe32_plus_ ? read_v2<IMAGE_DYNAMIC_RELOCATION64_V2>(record)
                                                          : read_v2<IMAGE_DYNAMIC_RELOCATION32_V2>(record));
    entry.offset = offset_;
    // The header and the fixups after it, within what is left of the table;
    // a header shorter than its own fields could not be stepped over.
    if (entry.HeaderSize < fixed || entry.HeaderSize > left_ || entry.FixupInfoSize > left_ - entry.HeaderSize) {
        cut_short_ = true;
        left_ = 0;
        return std::nullopt;
    }
    entry.fixups_offset = offset_ + entry.HeaderSize;
    // The check above bounds this sum by left_, so it cannot wrap, and HeaderSize is at least the
    // fixed size, so the cursor always advances. With 100 bytes left, a header of 24 and fixups of
    // 40 leave 36.
    const std::uint32_t whole = entry.HeaderSize + entry.FixupInfoSize;
    offset_ += whole;
    left_ -= whole;
    return entry;
}

// Symbols 1, 2 and 7 have names as well but are not walked as blocks, so a name alone does not
// answer this.
bool has_fixup_blocks(std::uint64_t symbol) { return symbol >= 3 && symbol <= 6; }

// A result of 0 means no fixed size is known, so it must not serve as a step or a divisor.
unsigned guard_fixup_size(std::uint64_t symbol) {
    switch (symbol) {
        case 3: return 4;
        case 4:
        case 5: return 2;
        default: return 0;
    }
}

const char* arm64x_fixup_type_name(Arm64xFixup::Type type) {
    switch (type) {
        case Arm64xFixup::Type::ZeroFill: return "ZEROFILL";
        case Arm64xFixup::Type::Value: return "VALUE";
        case Arm64xFixup::Type::Delta: return "DELTA";
        case Arm64xFixup::Type::Unknown: break;
    }
    return "TYPE_3";
}

// A fixup is one 16-bit record and 0 to 4 payload units. Bits 0 to 11 of the record are the offset
// from the block's VirtualAddress, 12 and 13 the type, 14 and 15 the meta bits. So 0x9010 is a
// Value at offset 0x10 with meta 2: 1 << 2 = 4 bytes, held in the next 2 units.
std::optional<Arm64xFixup> Arm64xFixupCursor::next() {
    if (stop_ != Stop::None || index_ >= block_.entry_count) return std::nullopt;
    const std::uint16_t record = relocation_entry(image_, block_, index_);
    // A block is padded to 4 bytes with a last unit of 0.
    if (record == 0 && index_ + 1 == block_.entry_count) {
        // Only in last place is a 0 taken as padding; earlier in the block it decodes as a
        // one-byte zero fill at offset 0.
        index_ = block_.entry_count;
        return std::nullopt;
    }
    Arm64xFixup fixup;
    fixup.rva = block_.VirtualAddress + (record & 0xfffu);
    fixup.type = static_cast<Arm64xFixup::Type>((record >> 12) & 3u);
    const unsigned meta = record >> 14;
    // Units after the record: a value's bytes (at least one unit), a delta's one.
    std::uint32_t payload_units = 0;
    switch (fixup.type) {
        case Arm64xFixup::Type::ZeroFill: fixup.size = 1u << meta; break;
        case Arm64xFixup::Type::Value:
            fixup.size = 1u << meta;
            // A one-byte value still takes a whole unit; 1 / 2 would give 0 units, and the value
            // would then be read as the next record.
            payload_units = fixup.size < 2 ? 1 : fixup.size / 2;
            break;
        case Arm64xFixup::Type::Delta:
            fixup.size = 4;
            // For a delta, meta bit 0 is the sign and bit 1 the scale: meta 3 with a stored 5
            // means subtract 5 * 8 = 40.
            fixup.negative = (meta & 1u) != 0;
            fixup.scale = (meta & 2u) != 0 ? 8 : 4;
            payload_units = 1;
            break;
        case Arm64xFixup::Type::Unknown: stop_ = Stop::UnknownType; return std::nullopt;
    }
    // index_ is below entry_count here, by the test at the top, so the unsigned subtraction cannot
    // wrap.
    if (payload_units > block_.entry_count - index_ - 1) {
        stop_ = Stop::CutShort;
        return std::nullopt;
    }
    for (std::uint32_t unit = 0; unit < payload_units; ++unit) {
        const std::uint64_t bits = relocation_entry(image_, block_, index_ + 1 + unit);
        // The first unit holds the lowest 16 bits: 0x5678 then 0x1234 gives 0x12345678. bits is 64
        // wide because an 8-byte value shifts by up to 48.
        fixup.value |= bits << (16 * unit);
    }
    if (fixup.type == Arm64xFixup::Type::Value && fixup.size == 1) fixup.value &= 0xff;
    if (fixup.type == Arm64xFixup::Type::Delta) {
        fixup.stored = static_cast<std::uint16_t>(fixup.value);
        fixup.delta = std::uint32_t{fixup.stored} * fixup.scale;
        // The loop gathered the delta's unit in value, which is cleared again because it has
        // meaning for Value fixups alone.
        fixup.value = 0;
    }
    index_ += 1 + payload_units;
    return fixup;
}

}  // namespace quillon
