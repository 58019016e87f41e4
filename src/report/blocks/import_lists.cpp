/*
 * Turns the entries of an import lookup list into report output, as single text lines or as one
 * JSON array. KnownOrdinals takes the DLL's name once, and each import by ordinal is then looked
 * up through it. An import by name whose name cannot be read produces no output, yet it still
 * occupies its IAT slot. In the text form the caller counts the slots, while write_functions
 * counts them itself.
 */
#include "report/blocks/import_lists.h"

#include "pe/ordinal_names.h"

namespace quillon {

KnownOrdinals::KnownOrdinals(const ImageBuffer& image, std::uint64_t name_offset) {
    // The tables' DLL names are short: a longer name is none of them, and is
    // read no further.
    constexpr std::size_t longest = 16;
    if (name_offset == 0) return;
    // Asking for one character more than the limit separates a name of exactly 16, which is kept,
    // from a longer one, which comes back as 17 and leaves dll_ empty. The view points into the
    // image, so this object must not outlive it.
    const std::string_view dll_name = image.cstring(name_offset, longest + 1);
    if (dll_name.size() <= longest) dll_ = dll_name;
}

std::optional<std::string_view> KnownOrdinals::name(std::uint16_t ordinal) const {
    if (dll_.empty()) return std::nullopt;
    return known_ordinal_name(dll_, ordinal);
}

void print_function(const ImageBuffer& image, const ImportLookupEntry& entry, std::uint32_t iat_slot,
                    const KnownOrdinals& known, TextSink& out) {
    if (entry.by_ordinal) {
        out.text("      IAT ").hex(iat_slot, 8).text("  ").begin(Style::Ordinal).text("#").decimal(entry.ordinal).end();
        if (const std::optional<std::string_view> name = known.name(entry.ordinal)) {
            out.text(" (").styled(Style::Decoded, *name).text(")");
        }
        out.end_line();
    } else if (const std::optional<std::string_view> name = imported_name(image, entry)) {
        out.text("      IAT ").hex(iat_slot, 8).text("  hint ");
        if (const std::optional<std::uint16_t> hint = import_hint(image, entry)) {
            out.decimal(*hint, 5);
        } else {
            // As wide as the five columns of a hint, so the names stay aligned.
            out.text("    -");
        }
        out.text("  ").symbol(*name).end_line();
    }
}

std::optional<std::string_view> string_at(const ImageBuffer& image, std::uint32_t offset) {
    if (offset == 0) return std::nullopt;
    return cstring_at(image, offset);
}

void write_functions(const ImageBuffer& image, ImportLookupCursor& entries, std::uint32_t slot, std::uint32_t slot_size,
                     const KnownOrdinals& known, JsonSink& out) {
    out.key("functions").begin_array();
    // The cursor belongs to the caller and is run to its end here, so it has no entries left
    // afterwards.
    while (const std::optional<ImportLookupEntry> entry = entries.next()) {
        const std::uint32_t iat_rva = slot;
        // Advanced before the entry is looked at, so one that is skipped for want of a name still
        // counts. From 0x2000 with slots of 8 bytes, the third entry is at 0x2010 even if the
        // second is left out.
        slot += slot_size;
        if (entry->by_ordinal) {
            out.begin_object().key("ordinal").uint(entry->ordinal);
            if (const std::optional<std::string_view> name = known.name(entry->ordinal)) {
                out.key("ordinal_name").text(*name);
            }
            out.key("iat_rva").uint(iat_rva).end_object();
        } else if (const std::optional<std::string_view> name = imported_name(image, *entry)) {
            out.begin_object().symbol("name", *name);
            if (const std::optional<std::uint16_t> hint = import_hint(image, *entry)) out.key("hint").uint(*hint);
            out.key("iat_rva").uint(iat_rva).end_object();
        }
    }
    out.end_array();
}

}  // namespace quillon
