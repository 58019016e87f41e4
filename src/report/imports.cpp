#include "image/byte_order.h"
#include "image/pe_format.h"
#include "image/rva_map.h"
#include "report/stages.h"

namespace quillon {
namespace {

// Prints one DLL's functions from its lookup list at file offset `list`, up to
// the zero entry. An entry that does not fit in the file ends the run.
template <typename Thunk>
void print_thunk_list(const ImageBuffer& image, const RvaMap& map, std::uint64_t list, TextSink& out) {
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
            out.text("      ").begin(Style::Ordinal).text("#").decimal(value & 0xffffu).end().end_line();
            continue;
        }
        // Bits 32-62 of a 64-bit entry are not part of the name's RVA.
        const std::uint32_t hint_name = map.to_offset(static_cast<std::uint32_t>(value));
        if (hint_name == 0) continue;
        const std::uint64_t name_offset = std::uint64_t{hint_name} + pe::import_by_name_name_offset;
        if (name_offset >= image.size()) continue;
        out.text("      ").name(cstring_at(image, name_offset)).end_line();
    }
}

}  // namespace

void print_imports(const ImageBuffer& image, const RvaMap& map, std::uint32_t import_rva, bool is_pe32_plus,
                   TextSink& out) {
    if (import_rva == 0) {
        out.text("Imports: (none)").end_line();
        return;
    }
    const std::uint32_t directory = map.to_offset(import_rva);
    if (directory == 0) {
        out.text("Imports: (RVA ").hex(import_rva, 0).text(" not in any section)").end_line();
        return;
    }
    out.styled(Style::Heading, "Imports").end_line();

    using Descriptor = pe::IMAGE_IMPORT_DESCRIPTOR;
    // The descriptors are one contiguous run in the file, ended by Name 0 or
    // by the end of the file.
    for (std::uint64_t offset = directory;; offset += Descriptor::size) {
        const std::uint8_t* descriptor = image.view<Descriptor>(offset);
        const std::uint32_t name_rva = load_u32(descriptor + Descriptor::Name);
        if (name_rva == 0) return;
        const std::uint32_t name_offset = map.to_offset(name_rva);
        if (name_offset == 0) continue;
        out.text("  ").begin(Style::DllName).name(cstring_at(image, name_offset)).end().end_line();

        const std::uint32_t original_first_thunk = load_u32(descriptor + Descriptor::OriginalFirstThunk);
        const std::uint32_t list_rva =
            original_first_thunk != 0 ? original_first_thunk : load_u32(descriptor + Descriptor::FirstThunk);
        const std::uint32_t list = map.to_offset(list_rva);
        if (list == 0) continue;
        if (is_pe32_plus) {
            print_thunk_list<pe::IMAGE_THUNK_DATA64>(image, map, list, out);
        } else {
            print_thunk_list<pe::IMAGE_THUNK_DATA32>(image, map, list, out);
        }
    }
}

}  // namespace quillon
