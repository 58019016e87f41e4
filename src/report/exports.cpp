#include "image/byte_order.h"
#include "image/pe_format.h"
#include "image/rva_map.h"
#include "report/stages.h"

namespace quillon {

void print_exports(const ImageBuffer& image, const RvaMap& map, std::uint32_t export_rva, TextSink& out) {
    if (export_rva == 0) {
        out.text("Exports: (none)").end_line();
        return;
    }
    const std::uint32_t directory_offset = map.to_offset(export_rva);
    if (directory_offset == 0) {
        out.text("Exports: (RVA ").hex(export_rva, 0).text(" not in any section)").end_line();
        return;
    }
    using Directory = pe::IMAGE_EXPORT_DIRECTORY;
    // Bounded before the heading, so a cut-off directory prints nothing.
    const std::uint8_t* directory = image.view<Directory>(directory_offset);
    const std::uint32_t base = load_u32(directory + Directory::Base);
    const std::uint32_t number_of_names = load_u32(directory + Directory::NumberOfNames);
    out.begin(Style::Heading).text("Exports (").decimal(number_of_names).text(" by name, ")
        .decimal(load_u32(directory + Directory::NumberOfFunctions)).text(" by ordinal)").end().end_line();

    const std::uint32_t names_offset =
        map.to_offset(load_u32(directory + Directory::AddressOfNames));
    const std::uint32_t ordinals_offset =
        map.to_offset(load_u32(directory + Directory::AddressOfNameOrdinals));
    if (names_offset == 0 || ordinals_offset == 0) return;
    const std::uint8_t* names = image.view<pe::ExportNameRva>(names_offset, number_of_names);
    const std::uint8_t* ordinals = image.view<pe::ExportOrdinal>(ordinals_offset, number_of_names);

    for (std::uint64_t i = 0; i < number_of_names; ++i) {
        const std::uint32_t name_rva = load_u32(names + i * pe::ExportNameRva::size);
        const std::uint32_t name_offset = map.to_offset(name_rva);
        if (name_offset == 0) continue;
        // The ordinal wraps in 32 bits and is not checked against NumberOfFunctions.
        const std::uint32_t ordinal =
            std::uint32_t{load_u16(ordinals + i * pe::ExportOrdinal::size)} + base;
        out.text("  ").begin(Style::Minor).text("[").decimal(ordinal, 4).text("]").end().text(" ")
            .begin(Style::Decoded).name(cstring_at(image, name_offset)).end().end_line();
    }
}

}  // namespace quillon
