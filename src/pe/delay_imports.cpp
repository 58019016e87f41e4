/*
 * Walks an image's delay-load descriptors one 32-byte record at a time, brings both address forms
 * to RVAs through each descriptor's address_base, and maps the DLL name and the name table to file
 * offsets.
 */
#include "pe/delay_imports.h"

#include "image/field.h"

namespace quillon {
namespace {

struct IMAGE_DELAYLOAD_DESCRIPTOR : Record<32> {
    using Attributes = Field<std::uint32_t, 0>;
    using DllNameRVA = Field<std::uint32_t, 4>;
    using ModuleHandleRVA = Field<std::uint32_t, 8>;
    using ImportAddressTableRVA = Field<std::uint32_t, 12>;
    using ImportNameTableRVA = Field<std::uint32_t, 16>;
    using BoundImportAddressTableRVA = Field<std::uint32_t, 20>;
    using UnloadInformationTableRVA = Field<std::uint32_t, 24>;
    using TimeDateStamp = Field<std::uint32_t, 28>;
    using all_fields = FieldList<Attributes, DllNameRVA, ModuleHandleRVA, ImportAddressTableRVA, ImportNameTableRVA,
                                 BoundImportAddressTableRVA, UnloadInformationTableRVA, TimeDateStamp>;
};
static_assert(fields_tile<IMAGE_DELAYLOAD_DESCRIPTOR>());

constexpr std::uint32_t dlattrRva = 0x1;

}  // namespace

// No count bounds the walk, only a record whose DllNameRVA is 0. The cursor has already moved past
// that record when it returns nothing, so a caller must stop at the first empty result.
std::optional<DelayImportDescriptor> DelayImportCursor::next() {
    using Record = IMAGE_DELAYLOAD_DESCRIPTOR;
    const std::uint8_t* record = image_.view<Record>(offset_);
    offset_ += Record::size;
    DelayImportDescriptor d;
    d.DllNameRVA = load<Record::DllNameRVA>(record);
    if (d.DllNameRVA == 0) return std::nullopt;
    d.Attributes = load<Record::Attributes>(record);
    d.ModuleHandleRVA = load<Record::ModuleHandleRVA>(record);
    d.ImportAddressTableRVA = load<Record::ImportAddressTableRVA>(record);
    d.ImportNameTableRVA = load<Record::ImportNameTableRVA>(record);
    d.BoundImportAddressTableRVA = load<Record::BoundImportAddressTableRVA>(record);
    d.UnloadInformationTableRVA = load<Record::UnloadInformationTableRVA>(record);
    d.TimeDateStamp = load<Record::TimeDateStamp>(record);
    d.rva_form = (d.Attributes & dlattrRva) != 0;
    // Must be set before the rva() calls below, which subtract it: with base 0x10000000, a stored
    // 0x10002040 becomes 0x2040.
    d.address_base = d.rva_form ? 0 : image_base_;
    d.name_offset = map_.to_offset(d.rva(d.DllNameRVA));
    // A field of 0 means no name table and is kept from rva(), which in the old form would
    // subtract the base from it.
    d.name_table_offset = d.ImportNameTableRVA != 0 ? map_.to_offset(d.rva(d.ImportNameTableRVA)) : 0;
    return d;
}

}  // namespace quillon
