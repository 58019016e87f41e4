#include "report/blocks/import_lists.h"

namespace quillon {

void print_function(const ImageBuffer& image, const ImportLookupEntry& entry, std::uint32_t iat_slot, TextSink& out) {
    if (entry.by_ordinal) {
        out.text("      IAT ")
            .hex(iat_slot, 8)
            .text("  ")
            .begin(Style::Ordinal)
            .text("#")
            .decimal(entry.ordinal)
            .end()
            .end_line();
    } else if (const std::optional<std::string_view> name = imported_name(image, entry)) {
        out.text("      IAT ").hex(iat_slot, 8).text("  hint ");
        if (const std::optional<std::uint16_t> hint = import_hint(image, entry)) {
            out.decimal(*hint, 5);
        } else {
            out.text("    -");
        }
        out.text("  ").name(*name).end_line();
    }
}

std::optional<std::string_view> string_at(const ImageBuffer& image, std::uint32_t offset) {
    if (offset == 0) return std::nullopt;
    return cstring_at(image, offset);
}

void write_functions(const ImageBuffer& image, ImportLookupCursor& entries, std::uint32_t slot, std::uint32_t slot_size,
                     JsonSink& out) {
    out.key("functions").begin_array();
    while (const std::optional<ImportLookupEntry> entry = entries.next()) {
        const std::uint32_t iat_rva = slot;
        slot += slot_size;
        if (entry->by_ordinal) {
            out.begin_object().key("ordinal").uint(entry->ordinal).key("iat_rva").uint(iat_rva).end_object();
        } else if (const std::optional<std::string_view> name = imported_name(image, *entry)) {
            out.begin_object().key("name").name(*name);
            if (const std::optional<std::uint16_t> hint = import_hint(image, *entry)) out.key("hint").uint(*hint);
            out.key("iat_rva").uint(iat_rva).end_object();
        }
    }
    out.end_array();
}

}  // namespace quillon
