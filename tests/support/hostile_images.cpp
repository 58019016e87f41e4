#include "support/hostile_images.h"

#include <algorithm>

namespace testpe {
namespace {

constexpr std::uint32_t section_rva = 0x1000;

std::uint32_t aligned(std::size_t offset) { return static_cast<std::uint32_t>((offset + 15) / 16 * 16); }

}  // namespace

Image overlapping_imports(std::uint32_t descriptors, std::uint32_t list_length) {
    Bytes data;
    const std::uint32_t dll_name = aligned((std::size_t{descriptors} + 1) * import_field::size);
    data.put_bytes(dll_name, std::string("a.dll", 6));
    const std::uint32_t hint_name = dll_name + 16;
    data.put_bytes(hint_name + 2, std::string("f", 2));  // after the 16-bit hint
    const std::uint32_t list = hint_name + 16;
    for (std::uint32_t i = 0; i < list_length; ++i) data.put_u32(list + 4 * i, section_rva + hint_name);
    data.put_u32(list + 4 * list_length, 0);
    for (std::uint32_t d = 0; d < descriptors; ++d) {
        const std::size_t at = std::size_t{d} * import_field::size;
        data.put_u32(at + import_field::OriginalFirstThunk, section_rva + list);
        data.put_u32(at + import_field::Name, section_rva + dll_name);
        data.put_u32(at + import_field::FirstThunk, section_rva + list);
    }
    Image image;
    image.pe32_plus = false;
    image.Machine = 0x014c;
    image.ImageBase = 0x400000;
    image.import_rva = section_rva;
    image.add_section(".idata", section_rva, data.data(), data_characteristics);
    return image;
}

Image shared_export_name(std::uint32_t names, std::uint32_t name_length, std::uint8_t fill) {
    Bytes data;
    const std::uint32_t name_rvas = aligned(export_field::size);
    const std::uint32_t ordinals = aligned(name_rvas + std::size_t{4} * names);
    const std::uint32_t name = aligned(ordinals + std::size_t{2} * names);
    data.put_u32(export_field::Base, 1);
    data.put_u32(export_field::NumberOfFunctions, 1);
    data.put_u32(export_field::NumberOfNames, names);
    data.put_u32(export_field::AddressOfNames, section_rva + name_rvas);
    data.put_u32(export_field::AddressOfNameOrdinals, section_rva + ordinals);
    for (std::uint32_t i = 0; i < names; ++i) {
        data.put_u32(name_rvas + 4 * i, section_rva + name);
        data.put_u16(ordinals + 2 * i, 0);
    }
    data.resize(std::size_t{name} + name_length + 1);
    std::fill(data.data().begin() + name, data.data().end() - 1, fill);
    Image image;
    image.export_rva = section_rva;
    image.add_section(".edata", section_rva, data.data(), rdata_characteristics);
    return image;
}

}  // namespace testpe
