#include <cstdio>

#include "image/byte_order.h"
#include "image/pe_format.h"
#include "image/rva_map.h"
#include "report/print_line.h"
#include "report/stages.h"
#include "report/style.h"

namespace quillon {
namespace {

// Prints one DLL's functions from its lookup list at file offset `list`, up to
// the zero entry. An entry that does not fit in the file ends the run.
template <typename Thunk>
void print_thunk_list(const ImageBuffer& image, const RvaMap& map, std::uint64_t list) {
    for (std::uint64_t entry_offset = list;; entry_offset += Thunk::size) {
        const std::uint8_t* entry = image.view<Thunk>(entry_offset);
        std::uint64_t value = 0;
        bool by_ordinal = false;
        if constexpr (Thunk::size == pe::IMAGE_THUNK_DATA64::size) {
            value = load_u64(entry);
            by_ordinal = (value & pe::IMAGE_ORDINAL_FLAG64) != 0;
        } else {
            value = load_u32(entry);
            by_ordinal = (value & pe::IMAGE_ORDINAL_FLAG32) != 0;
        }
        if (value == 0) return;  // tested before the ordinal flag
        if (by_ordinal) {
            Line()
                .text("      ")
                .text(style(YELLOW))
                .text("#")
                .number(value & 0xffffu)
                .text(style(RESET))
                .text("\n")
                .print();
            continue;
        }
        // Bits 32-62 of a 64-bit entry are not part of the name's RVA.
        const std::uint32_t hint_name = map.to_offset(static_cast<std::uint32_t>(value));
        if (hint_name == 0) continue;
        const std::uint64_t name_offset = std::uint64_t{hint_name} + pe::import_by_name_name_offset;
        if (name_offset >= image.size()) continue;
        Line().text("      ").name(cstring_at(image, name_offset)).text("\n").print();
    }
}

}  // namespace

void print_imports(const ImageBuffer& image, const RvaMap& map,
                   std::uint32_t import_rva, bool is_pe32_plus) {
    if (import_rva == 0) {
        print_line("Imports: (none)\n");
        return;
    }
    const std::uint32_t directory = map.to_offset(import_rva);
    if (directory == 0) {
        print_line("Imports: (RVA 0x%lx not in any section)\n", as_ulong(import_rva));
        return;
    }
    print_line("%s%s%s\n", style(BOLD), "Imports", style(RESET));

    using Descriptor = pe::IMAGE_IMPORT_DESCRIPTOR;
    // The descriptors are one contiguous run in the file, ended by Name 0 or
    // by the end of the file.
    for (std::uint64_t offset = directory;; offset += Descriptor::size) {
        const std::uint8_t* descriptor = image.view<Descriptor>(offset);
        const std::uint32_t name_rva = load_u32(descriptor + Descriptor::Name);
        if (name_rva == 0) return;
        const std::uint32_t name_offset = map.to_offset(name_rva);
        if (name_offset == 0) continue;
        Line()
            .text("  ")
            .text(style(MAGENTA))
            .name(cstring_at(image, name_offset))
            .text(style(RESET))
            .text("\n")
            .print();

        const std::uint32_t original_first_thunk = load_u32(descriptor + Descriptor::OriginalFirstThunk);
        const std::uint32_t list_rva =
            original_first_thunk != 0 ? original_first_thunk : load_u32(descriptor + Descriptor::FirstThunk);
        const std::uint32_t list = map.to_offset(list_rva);
        if (list == 0) continue;
        if (is_pe32_plus) {
            print_thunk_list<pe::IMAGE_THUNK_DATA64>(image, map, list);
        } else {
            print_thunk_list<pe::IMAGE_THUNK_DATA32>(image, map, list);
        }
    }
}

}  // namespace quillon
