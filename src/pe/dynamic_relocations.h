// The dynamic value relocation table that the load configuration points at:
// a header (Version, Size), then entries, each naming by its Symbol what
// kind of fixups it carries and followed by them. The ARM64X entry's fixups
// turn an ARM64X image's native view into its x64 one; the Guard entries'
// are blocks of page RVAs as base relocations have. Walked one entry, one
// block and one fixup at a time, within the table's Size and the file.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"
#include "pe/directory.h"
#include "pe/relocations.h"
#include "pe/sections.h"

namespace quillon {

// Where the table lies: DynamicValueRelocTableOffset in the section
// numbered (from 1) DynamicValueRelocTableSection, or else the older VA
// DynamicValueRelocTable.
struct DynamicRelocationsPlace {
    enum class Kind {
        Absent,          // neither form set
        SectionTooHigh,  // the section number passes NumberOfSections
        OutsideSection,  // the offset passes the section's raw data
        NotInSection,    // the VA lies in no section, or not in the image
        At,              // at `offset` in the file (not yet checked against its size)
    };
    Kind kind = Kind::Absent;
    std::uint32_t rva = 0;      // RVA of the table (of the VA's, or the section's plus the offset)
    std::uint64_t offset = 0;   // in the file
    std::uint16_t section = 0;  // the section number, 0 for the VA form
};

struct LoadConfig;
DynamicRelocationsPlace locate_dynamic_relocations(const LoadConfig& config, const SectionTable& sections,
                                                   const RvaMap& map, std::uint64_t image_base, bool pe32_plus);

// The name of an entry's Symbol ("GUARD_RF_PROLOGUE", ..., "ARM64X",
// "FUNCTION_OVERRIDE"); nullptr for any other, which is then an address.
const char* dynamic_relocation_symbol_name(std::uint64_t symbol);

struct DynamicRelocationTable {
    std::uint32_t Version = 0;
    std::uint32_t Size = 0;            // bytes of entries after the header
    std::uint64_t entries_offset = 0;  // file offset of the first entry
};
// The header at `offset` (the offset error when it does not fit).
DynamicRelocationTable decode_dynamic_relocation_table(const ImageBuffer& image, std::uint64_t offset);

struct DynamicRelocation {
    std::uint64_t offset = 0;  // of the entry in the file
    std::uint64_t Symbol = 0;
    // Version 1: BaseRelocSize; version 2: HeaderSize, FixupInfoSize,
    // SymbolGroup and Flags as well.
    std::uint32_t HeaderSize = 0;
    std::uint32_t FixupInfoSize = 0;  // version 1: BaseRelocSize
    std::uint32_t SymbolGroup = 0;
    std::uint32_t Flags = 0;
    std::uint64_t fixups_offset = 0;  // file offset of the entry's fixups
};

class DynamicRelocationCursor {
public:
    // The entries of a table of version 1 or 2 (no entry for another
    // version, whose layout is unknown); `pe32_plus` makes Symbol 64 bits.
    DynamicRelocationCursor(const ImageBuffer& image, const DynamicRelocationTable& table, bool pe32_plus);
    // The next entry; nothing at the table's end, or where an entry's
    // header or fixups would run past it (then cut_short() says so).
    std::optional<DynamicRelocation> next();
    bool cut_short() const { return cut_short_; }

private:
    const ImageBuffer& image_;
    std::uint32_t version_;
    bool pe32_plus_;
    std::uint64_t offset_;
    std::uint32_t left_;
    bool cut_short_ = false;
};

// Whether an entry's fixups are blocks of page RVAs (RelocationBlockCursor
// walks them) under the documented layout; for any other the size is all
// that is known.
bool has_fixup_blocks(std::uint64_t symbol);
// Bytes of one fixup of the Guard symbols whose blocks hold fixed-size
// ones (IMPORT_CONTROL_TRANSFER 4, INDIR_CONTROL_TRANSFER and
// SWITCHTABLE_BRANCH 2); 0 for the ARM64X one, whose fixups vary.
unsigned guard_fixup_size(std::uint64_t symbol);

inline constexpr std::uint64_t dynamic_relocation_arm64x = 6;

// An ARM64X fixup: what it writes at `rva` in the x64 view.
struct Arm64xFixup {
    enum class Type : std::uint8_t { ZeroFill = 0, Value = 1, Delta = 2, Unknown = 3 };
    std::uint32_t rva = 0;
    Type type = Type::ZeroFill;
    unsigned size = 0;         // bytes written: 1, 2, 4 or 8 (zero fill and value); 4 (delta)
    std::uint64_t value = 0;   // the value written (Value)
    std::uint32_t delta = 0;   // the magnitude added (Delta): the stored value times its scale
    std::uint16_t stored = 0;  // the 16-bit value stored after a delta's record
    unsigned scale = 0;        // 4 or 8 (Delta)
    bool negative = false;     // the delta is subtracted (Delta)
};
const char* arm64x_fixup_type_name(Arm64xFixup::Type type);

class Arm64xFixupCursor {
public:
    // The fixups of one block, read from its 16-bit units.
    Arm64xFixupCursor(const ImageBuffer& image, const RelocationBlock& block) : image_(image), block_(block) {}
    // The next fixup; nothing at the block's end, at its padding (a last
    // unit of 0), or at a record that cannot be read: of type 3, whose
    // length is unknown, or whose value would run past the block (then
    // stopped() says which).
    std::optional<Arm64xFixup> next();
    enum class Stop { None, UnknownType, CutShort };
    Stop stopped() const { return stop_; }

private:
    const ImageBuffer& image_;
    RelocationBlock block_;
    std::uint32_t index_ = 0;
    Stop stop_ = Stop::None;
};

}  // namespace quillon
