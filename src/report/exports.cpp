#include <cstdio>

#include "image/byte_order.h"
#include "image/pe_format.h"
#include "image/rva_map.h"
#include "report/print_line.h"
#include "report/stages.h"
#include "report/style.h"

namespace quillon {

void print_exports(const ImageBuffer& image, const RvaMap& map,
                   std::uint32_t export_rva) {
    if (export_rva == 0) {
        print_line("Exports: (none)\n");
        return;
    }
    const std::uint32_t directory_offset = map.to_offset(export_rva);
    if (directory_offset == 0) {
        print_line("Exports: (RVA 0x%lx not in any section)\n", as_ulong(export_rva));
        return;
    }
    using Directory = pe::IMAGE_EXPORT_DIRECTORY;
    // Bounded before the heading, so a cut-off directory prints nothing.
    const std::uint8_t* directory = image.view<Directory>(directory_offset);
    const std::uint32_t base = load_u32(directory + Directory::Base);
    const std::uint32_t number_of_names = load_u32(directory + Directory::NumberOfNames);
    print_line("%sExports (%lu by name, %lu by ordinal)%s\n", style(BOLD),
                as_ulong(number_of_names), as_ulong(load_u32(directory + Directory::NumberOfFunctions)),
                style(RESET));

    const std::uint32_t names_offset =
        map.to_offset(load_u32(directory + Directory::AddressOfNames));
    const std::uint32_t ordinals_offset =
        map.to_offset(load_u32(directory + Directory::AddressOfNameOrdinals));
    if (names_offset == 0 || ordinals_offset == 0) return;
    const std::uint8_t* names = image.view<pe::ExportNameRva>(names_offset, number_of_names);
    const std::uint8_t* ordinals = image.view<pe::ExportOrdinal>(ordinals_offset, number_of_names);

    // The fixed parts of every export line, styled once.
    const std::string before_ordinal = std::string("  ") + style(DIM) + "[";
    const std::string before_name = std::string("]") + style(RESET) + " " + style(GREEN);
    const std::string after_name = std::string(style(RESET)) + "\n";
    for (std::uint64_t i = 0; i < number_of_names; ++i) {
        const std::uint32_t name_rva = load_u32(names + i * pe::ExportNameRva::size);
        const std::uint32_t name_offset = map.to_offset(name_rva);
        if (name_offset == 0) continue;
        // The ordinal wraps in 32 bits and is not checked against NumberOfFunctions.
        const std::uint32_t ordinal =
            std::uint32_t{load_u16(ordinals + i * pe::ExportOrdinal::size)} + base;
        Line()
            .text(before_ordinal)
            .number(ordinal, 4)
            .text(before_name)
            .name(cstring_at(image, name_offset))
            .text(after_name)
            .print();
    }
}

}  // namespace quillon
