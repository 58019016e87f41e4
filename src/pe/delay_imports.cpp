#include "pe/delay_imports.h"

#include "image/byte_order.h"

namespace quillon {
namespace {

struct ImgDelayDescr {
    static constexpr std::uint64_t size = 32;
    static constexpr std::uint64_t Attributes = 0;
    static constexpr std::uint64_t DllNameRVA = 4;
    static constexpr std::uint64_t ModuleHandleRVA = 8;
    static constexpr std::uint64_t ImportAddressTableRVA = 12;
    static constexpr std::uint64_t ImportNameTableRVA = 16;
    static constexpr std::uint64_t BoundImportAddressTableRVA = 20;
    static constexpr std::uint64_t UnloadInformationTableRVA = 24;
    static constexpr std::uint64_t TimeDateStamp = 28;
};

constexpr std::uint32_t dlattrRva = 0x1;

}  // namespace

std::optional<DelayImportDescriptor> DelayImportCursor::next() {
    using Record = ImgDelayDescr;
    const std::uint8_t* record = image_.view<Record>(offset_);
    offset_ += Record::size;
    DelayImportDescriptor d;
    d.DllNameRVA = load_u32(record + Record::DllNameRVA);
    if (d.DllNameRVA == 0) return std::nullopt;
    d.Attributes = load_u32(record + Record::Attributes);
    d.ModuleHandleRVA = load_u32(record + Record::ModuleHandleRVA);
    d.ImportAddressTableRVA = load_u32(record + Record::ImportAddressTableRVA);
    d.ImportNameTableRVA = load_u32(record + Record::ImportNameTableRVA);
    d.BoundImportAddressTableRVA = load_u32(record + Record::BoundImportAddressTableRVA);
    d.UnloadInformationTableRVA = load_u32(record + Record::UnloadInformationTableRVA);
    d.TimeDateStamp = load_u32(record + Record::TimeDateStamp);
    d.rva_form = (d.Attributes & dlattrRva) != 0;
    d.address_base = d.rva_form ? 0 : image_base_;
    d.name_offset = map_.to_offset(d.rva(d.DllNameRVA));
    d.name_table_offset = d.ImportNameTableRVA != 0 ? map_.to_offset(d.rva(d.ImportNameTableRVA)) : 0;
    return d;
}

}  // namespace quillon
