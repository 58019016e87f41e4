/*
 * Renders the ARM64EC metadata and the dynamic relocation table that a load configuration points
 * to, once as text and once as JSON. The two overloads of each function go through the same
 * locating, decoding and cursor calls, so a change in what one decodes normally needs its twin in
 * the other. Control runs from a location check, through a decoded header, to loops over its
 * tables or entries; a failed check ends that part with a line or a status. Nothing is kept
 * between calls, and output reaches the sink strictly in call order. The JSON helpers share the
 * sink's open objects with their callers, so it matters which side closes each one.
 */
#include "report/blocks/hybrid_metadata.h"

#include "pe/dynamic_relocations.h"
#include "pe/hybrid_metadata.h"
#include "pe/tls.h"
#include "report/directory_heading.h"

namespace quillon {
namespace {

// Where the hybrid metadata lies, when this image has it in the layout
// decoded here.
std::optional<DirectoryLocation> hybrid_metadata_location(const PeImage& image, const LoadConfig& config) {
    // A load configuration without this field and one whose pointer is zero count alike as having
    // no metadata.
    const std::uint64_t va = load_config_value(config, "CHPEMetadataPointer").value_or(0);
    if (va == 0 || !has_arm64ec_metadata_layout(image.file_header().Machine, image.is_pe32_plus())) {
        return std::nullopt;
    }
    // The field holds a virtual address, while sections are looked up by RVA. With an image base
    // of 0x180000000, the address 0x180012340 becomes RVA 0x12340.
    const std::optional<std::uint32_t> rva = rva_of_address(va, image.optional_header().ImageBase, true);
    // The pointer was set, so an address that gives no RVA is reported as a bad location and not
    // as missing metadata. RVA 0 takes the same path, and both leave 0 as the RVA in the result.
    if (!rva || *rva == 0) return DirectoryLocation{DirectoryLocation::Place::NotInSection, rva.value_or(0), 0};
    return locate_directory(image.map(), *rva);
}

// Gives the description for the file header's machine, or null when there is none to show, and
// then the callers write nothing. Only the pointer and the layout are tested, not where the
// pointer leads, so a machine can be named although its metadata lies in no section.
const char* hybrid_machine(const PeImage& image, const LoadConfig& config) {
    const bool has_metadata = load_config_value(config, "CHPEMetadataPointer").value_or(0) != 0 &&
                              has_arm64ec_metadata_layout(image.file_header().Machine, image.is_pe32_plus());
    return hybrid_machine_description(image.file_header().Machine, has_metadata);
}

// "  name<blanks>: " with the colon in the column of the load
// configuration's own fields, at any depth.
void label(TextSink& out, std::string_view indent, std::string_view name) {
    out.text(indent).text(name);
    const std::size_t used = indent.size() + name.size();
    // The test also protects the subtraction, which is unsigned: a name ending past column 42
    // would wrap to a huge count. Such a name merely pushes its colon to the right. For "Hybrid
    // machine" after two blanks, 16 columns are used and 26 blanks follow.
    if (used < 42) out.text(std::string(42 - used, ' '));
    out.text(": ");
}

// A table's line when it is not in any section; true when it is located.
bool table_heading(TextSink& out, std::string_view title, const HybridTable& table) {
    // An absent table leaves no trace in the text, whereas one whose RVA no section holds gets a
    // line with that RVA. Callers may read rows only after a true result.
    if (table.where.place == DirectoryLocation::Place::Absent) return false;
    out.text("    ").text(title);
    if (!table.located()) {
        out.text(": (RVA ").hex(table.where.rva, 0).text(" not in any section)").end_line();
        return false;
    }
    out.text(" (").decimal(table.count).text(")").end_line();
    return true;
}

// Opens the table's object and, on true, leaves it open: the caller must add the rows and then
// close it. On false the object was either never begun or is closed here, so the caller must write
// nothing more for this table.
bool table_location(JsonSink& out, std::string_view key, const HybridTable& table) {
    if (table.where.place == DirectoryLocation::Place::Absent) return false;
    out.key(key).begin_object();
    out.key("status").text(table.located() ? "present" : "not_in_section");
    out.key("rva").uint(table.where.rva);
    if (!table.located()) out.end_object();
    return table.located();
}

void fixup_lines(const ImageBuffer& file, const DynamicRelocation& entry, TextSink& out) {
    // Symbols without fixup blocks stop here, so that their bytes are not walked as if they began
    // with block headers.
    if (!has_fixup_blocks(entry.Symbol)) return;
    RelocationBlockCursor blocks(file, entry.fixups_offset, entry.FixupInfoSize);
    while (const std::optional<RelocationBlock> block = blocks.next()) {
        out.text("      page ").hex(block->VirtualAddress, 8).text(", ").decimal(block->SizeOfBlock).text(" bytes");
        if (entry.Symbol != dynamic_relocation_arm64x) {
            // The count is in units of two bytes, so doubling it gives bytes to divide by the size
            // of one fixup. An entry_count of 6 with fixups of 4 bytes gives 12 / 4 = 3. The
            // division drops a remainder too short for a whole fixup.
            out.text(": ").decimal(block->entry_count * 2 / guard_fixup_size(entry.Symbol)).text(" fixups").end_line();
            continue;
        }
        out.end_line();
        Arm64xFixupCursor fixups(file, *block);
        while (const std::optional<Arm64xFixup> fixup = fixups.next()) {
            out.text("        ").begin(Style::Number).hex(fixup->rva, 8).end().text(" ");
            out.styled(Style::Decoded, arm64x_fixup_type_name(fixup->type));
            out.text(" ").decimal(fixup->size).text(fixup->size == 1 ? " byte" : " bytes");
            if (fixup->type == Arm64xFixup::Type::Value) {
                // Two hex digits for each byte keep the leading zeros: a value of 4 bytes is shown
                // with 8 digits.
                out.text(": ").begin(Style::Number).hex(fixup->value, 2 * static_cast<int>(fixup->size)).end();
            } else if (fixup->type == Arm64xFixup::Type::Delta) {
                // The sign is held apart from the delta and has to be written separately. The
                // parentheses show the scale and the stored number, as in "(4 x 3)".
                out.text(": ").text(fixup->negative ? "-" : "+").begin(Style::Number).hex(fixup->delta, 0).end();
                out.text(" (").decimal(fixup->scale).text(" x ").decimal(fixup->stored).text(")");
            }
            out.end_line();
        }
        // The cursor ends its loop in the same way for a finished block and for one it could not
        // read on, so the reason has to be asked for afterwards. Either way the outer loop goes on
        // to the next block.
        if (fixups.stopped() == Arm64xFixupCursor::Stop::UnknownType) {
            out.text("        (a fixup of type 3, whose length is unknown: the rest of the block is not read)")
                .end_line();
        } else if (fixups.stopped() == Arm64xFixupCursor::Stop::CutShort) {
            out.text("        (a fixup's value runs past the block)").end_line();
        }
    }
}

// Adds its members to the entry object that the caller has open. An entry whose symbol has no
// fixup blocks gets no "blocks" member at all, which differs from an empty array.
void fixup_members(const ImageBuffer& file, const DynamicRelocation& entry, JsonSink& out) {
    if (!has_fixup_blocks(entry.Symbol)) return;
    out.key("blocks").begin_array();
    RelocationBlockCursor blocks(file, entry.fixups_offset, entry.FixupInfoSize);
    while (const std::optional<RelocationBlock> block = blocks.next()) {
        out.begin_object().key("PageRVA").uint(block->VirtualAddress).key("BlockSize").uint(block->SizeOfBlock);
        // Blocks of other symbols carry only a count, worked out as in fixup_lines, and have
        // neither "fixups" nor "stopped". The object must be closed before the continue, which
        // skips the closing call at the end of the loop.
        if (entry.Symbol != dynamic_relocation_arm64x) {
            out.key("fixup_count").uint(block->entry_count * 2 / guard_fixup_size(entry.Symbol)).end_object();
            continue;
        }
        out.key("fixups").begin_array();
        Arm64xFixupCursor fixups(file, *block);
        while (const std::optional<Arm64xFixup> fixup = fixups.next()) {
            out.begin_object().key("rva").uint(fixup->rva);
            out.key("type").text(arm64x_fixup_type_name(fixup->type)).key("size").uint(fixup->size);
            // "value" and the delta members appear only for their own type, so a reader of the
            // JSON has to look at "type" first.
            if (fixup->type == Arm64xFixup::Type::Value) out.key("value").hex64(fixup->value);
            if (fixup->type == Arm64xFixup::Type::Delta) {
                out.key("delta").uint(fixup->delta).key("negative").boolean(fixup->negative);
                out.key("scale").uint(fixup->scale).key("stored").uint(fixup->stored);
            }
            out.end_object();
        }
        out.end_array();
        // Written for each ARM64X block, with null when neither fault ended the reading, so that a
        // complete list can be told from a partial one.
        switch (fixups.stopped()) {
            case Arm64xFixupCursor::Stop::None: out.key("stopped").null(); break;
            case Arm64xFixupCursor::Stop::UnknownType: out.key("stopped").text("unknown_type"); break;
            case Arm64xFixupCursor::Stop::CutShort: out.key("stopped").text("cut_short"); break;
        }
        out.end_object();
    }
    out.end_array();
}

const char* place_status(DynamicRelocationsPlace::Kind kind) {
    using Kind = DynamicRelocationsPlace::Kind;
    switch (kind) {
        case Kind::Absent: return "absent";
        case Kind::SectionTooHigh: return "section_too_high";
        case Kind::OutsideSection: return "outside_section";
        case Kind::NotInSection: return "not_in_section";
        // At leaves the switch and shares the return below it. With no default case, compilers
        // that warn about unhandled enumerators can point here when a Kind is added.
        case Kind::At: break;
    }
    return "present";
}

}  // namespace

void hybrid_metadata(const PeImage& image, const LoadConfig& config, TextSink& out) {
    // The machine line does not depend on the metadata being located, so it is written before the
    // checks that may return.
    if (const char* machine = hybrid_machine(image, config)) {
        label(out, "  ", "Hybrid machine");
        out.styled(Style::Decoded, machine).end_line();
    }
    const std::optional<DirectoryLocation> where = hybrid_metadata_location(image, config);
    if (!where) return;
    if (where->place != DirectoryLocation::Place::At) {
        out.text("  Hybrid metadata: (CHPEMetadataPointer not in any section)").end_line();
        return;
    }
    const ImageBuffer& file = image.file();
    const HybridMetadata metadata = decode_hybrid_metadata(file, where->rva, where->offset);
    out.text("  Hybrid metadata (RVA ").hex(metadata.rva, 8).text(", ").decimal(metadata.field_count);
    out.text(" fields of its version in the file)").end_line();
    // field_count bounds the loop because a version may hold fewer fields than are known; values
    // past it must not be shown as if they were in the file.
    for (unsigned i = 0; i < metadata.field_count; ++i) {
        label(out, "    ", hybrid_field_name(i));
        out.begin(Style::Number).hex(metadata.values[i], 8).end().end_line();
    }
    const RvaMap& map = image.map();
    // The locating calls need the RVA map as well as the file, since the metadata refers to its
    // tables by RVA. Rows are read by index below the table's count, and only once table_heading
    // has confirmed the location.
    const HybridTable code_map = locate_code_map(file, map, metadata);
    if (table_heading(out, "Code map, ranges", code_map)) {
        for (std::uint32_t i = 0; i < code_map.count; ++i) {
            const CodeRange range = code_range(file, code_map, i);
            out.text("      ").begin(Style::Number).hex(range.start(), 8).end().text(" - ");
            // The end is exclusive and is summed in 64 bits, so that a damaged range shows its
            // true end. From 0xFFFFF000 with a length of 0x2000 it is 0x100001000, where a 32-bit
            // sum would wrap to 0x1000.
            out.begin(Style::Number).hex(std::uint64_t{range.start()} + range.Length, 8).end().text(" ");
            if (const char* kind = code_range_kind_name(range.kind())) {
                out.styled(Style::Decoded, kind);
            } else {
                // A kind without a name is still shown, by its number.
                out.text("kind ").decimal(range.kind());
            }
            out.end_line();
        }
    }
    const HybridTable entry_points = locate_entry_points(file, map, metadata);
    if (table_heading(out, "Code ranges to entry points", entry_points)) {
        for (std::uint32_t i = 0; i < entry_points.count; ++i) {
            const CodeRangeEntryPoint entry = code_range_entry_point(file, entry_points, i);
            out.text("      ").begin(Style::Number).hex(entry.StartRva, 8).end().text(" - ");
            // Unlike the code map, this table stores the end itself as an RVA, so nothing is added
            // to the start.
            out.begin(Style::Number).hex(entry.EndRva, 8).end().text(" -> ");
            out.begin(Style::Number).hex(entry.EntryPoint, 8).end().end_line();
        }
    }
    const HybridTable redirections = locate_redirections(file, map, metadata);
    if (table_heading(out, "Redirection metadata", redirections)) {
        for (std::uint32_t i = 0; i < redirections.count; ++i) {
            const Redirection entry = redirection(file, redirections, i);
            out.text("      ").begin(Style::Number).hex(entry.Source, 8).end().text(" -> ");
            out.begin(Style::Number).hex(entry.Destination, 8).end().end_line();
        }
    }
}

void hybrid_metadata(const PeImage& image, const LoadConfig& config, JsonSink& out) {
    if (const char* machine = hybrid_machine(image, config)) out.key("hybrid_machine").text(machine);
    const std::optional<DirectoryLocation> where = hybrid_metadata_location(image, config);
    if (!where) return;
    out.key("hybrid_metadata").begin_object();
    // Writes the location into the object opened just above. On false there is no offset to
    // decode, but that object is still open and must be closed before returning.
    if (!write_directory_location(out, *where)) {
        out.end_object();
        return;
    }
    const ImageBuffer& file = image.file();
    const HybridMetadata metadata = decode_hybrid_metadata(file, where->rva, where->offset);
    out.key("fields").begin_object();
    for (unsigned i = 0; i < metadata.field_count; ++i) out.key(hybrid_field_name(i)).uint(metadata.values[i]);
    out.end_object();
    const RvaMap& map = image.map();
    const HybridTable code_map = locate_code_map(file, map, metadata);
    if (table_location(out, "code_map", code_map)) {
        out.key("ranges").begin_array();
        for (std::uint32_t i = 0; i < code_map.count; ++i) {
            const CodeRange range = code_range(file, code_map, i);
            out.begin_object().key("StartOffset").uint(range.StartOffset).key("Length").uint(range.Length);
            // StartOffset goes out as stored, and beside it the start and kind obtained from the
            // range, so the reader need not take the raw number apart.
            out.key("start").uint(range.start()).key("kind").uint(range.kind());
            // The name is null for an unknown kind, so the member is there for each range and the
            // number beside it still identifies the kind.
            out.key("kind_name").text_or_null(code_range_kind_name(range.kind())).end_object();
        }
        out.end_array().end_object();
    }
    const HybridTable entry_points = locate_entry_points(file, map, metadata);
    if (table_location(out, "code_ranges_to_entry_points", entry_points)) {
        out.key("entries").begin_array();
        for (std::uint32_t i = 0; i < entry_points.count; ++i) {
            const CodeRangeEntryPoint entry = code_range_entry_point(file, entry_points, i);
            out.begin_object().key("StartRva").uint(entry.StartRva).key("EndRva").uint(entry.EndRva);
            out.key("EntryPoint").uint(entry.EntryPoint).end_object();
        }
        out.end_array().end_object();
    }
    const HybridTable redirections = locate_redirections(file, map, metadata);
    if (table_location(out, "redirection_metadata", redirections)) {
        out.key("entries").begin_array();
        for (std::uint32_t i = 0; i < redirections.count; ++i) {
            const Redirection entry = redirection(file, redirections, i);
            out.begin_object().key("Source").uint(entry.Source).key("Destination").uint(entry.Destination).end_object();
        }
        out.end_array().end_object();
    }
    out.end_object();
}

void dynamic_relocations(const PeImage& image, const LoadConfig& config, TextSink& out) {
    using Kind = DynamicRelocationsPlace::Kind;
    // The place may fail by section number or by address, and each failing kind has its own detail
    // to report: the section for the first two, the RVA for the last.
    const DynamicRelocationsPlace place = locate_dynamic_relocations(
        config, image.sections(), image.map(), image.optional_header().ImageBase, image.is_pe32_plus());
    switch (place.kind) {
        case Kind::Absent: return;
        case Kind::SectionTooHigh:
            out.text("  Dynamic value relocations: (section ")
                .decimal(place.section)
                .text(" not in the section table)");
            out.end_line();
            return;
        case Kind::OutsideSection:
            out.text("  Dynamic value relocations: (offset past the raw data of section ").decimal(place.section);
            out.text(")").end_line();
            return;
        case Kind::NotInSection:
            out.text("  Dynamic value relocations: (RVA ").hex(place.rva, 0).text(" not in any section)").end_line();
            return;
        case Kind::At: break;
    }
    const ImageBuffer& file = image.file();
    const DynamicRelocationTable table = decode_dynamic_relocation_table(file, place.offset);
    out.text("  Dynamic value relocations (RVA ").hex(place.rva, 8).text("): version ").decimal(table.Version);
    out.text(", ").decimal(table.Size).text(" bytes of entries").end_line();
    // The header line above is written for any version, but only the entry layouts of versions 1
    // and 2 are walked here.
    if (table.Version != 1 && table.Version != 2) {
        out.text("    (entries of this version are not decoded)").end_line();
        return;
    }
    // The image's bitness decides how wide an entry's symbol is, so the cursor needs it to step
    // correctly. The same flag picks 16 or 8 digits when a symbol without a name is printed.
    DynamicRelocationCursor entries(file, table, image.is_pe32_plus());
    while (const std::optional<DynamicRelocation> entry = entries.next()) {
        out.text("    ");
        if (const char* name = dynamic_relocation_symbol_name(entry->Symbol)) {
            out.styled(Style::Decoded, name);
        } else {
            out.text("Symbol ").begin(Style::Number).hex(entry->Symbol, image.is_pe32_plus() ? 16 : 8).end();
        }
        out.text(": ").decimal(entry->FixupInfoSize).text(" bytes of fixups");
        // These fields belong to the entries of version 2 alone.
        if (table.Version == 2) {
            out.text(" (HeaderSize ").decimal(entry->HeaderSize).text(", SymbolGroup ").hex(entry->SymbolGroup, 8);
            out.text(", Flags ").hex(entry->Flags, 8).text(")");
        }
        out.end_line();
        fixup_lines(file, *entry, out);
    }
    // Known only after the loop has run out. The entries printed before the bad one stay in the
    // report.
    if (entries.cut_short()) out.text("    (an entry runs past the table)").end_line();
}

void dynamic_relocations(const PeImage& image, const LoadConfig& config, JsonSink& out) {
    const DynamicRelocationsPlace place = locate_dynamic_relocations(
        config, image.sections(), image.map(), image.optional_header().ImageBase, image.is_pe32_plus());
    // An absent table leaves out the whole member, whereas a table that cannot be located still
    // gets an object with its status.
    if (place.kind == DynamicRelocationsPlace::Kind::Absent) return;
    out.key("dynamic_relocations").begin_object();
    // The RVA and section are written for each remaining kind, even where only one of them bears
    // on the failure, so "status" must be read first.
    out.key("status").text(place_status(place.kind)).key("rva").uint(place.rva).key("section").uint(place.section);
    // Only this kind comes with a file offset that can be decoded.
    if (place.kind == DynamicRelocationsPlace::Kind::At) {
        const ImageBuffer& file = image.file();
        const DynamicRelocationTable table = decode_dynamic_relocation_table(file, place.offset);
        out.key("Version").uint(table.Version).key("Size").uint(table.Size);
        out.key("entries").begin_array();
        DynamicRelocationCursor entries(file, table, image.is_pe32_plus());
        while (const std::optional<DynamicRelocation> entry = entries.next()) {
            out.begin_object().key("Symbol").hex64(entry->Symbol);
            out.key("symbol_name").text_or_null(dynamic_relocation_symbol_name(entry->Symbol));
            out.key("HeaderSize").uint(entry->HeaderSize).key("FixupInfoSize").uint(entry->FixupInfoSize);
            // Left out for version 1, while HeaderSize above is written for both versions.
            if (table.Version == 2) out.key("SymbolGroup").uint(entry->SymbolGroup).key("Flags").uint(entry->Flags);
            fixup_members(file, *entry, out);
            out.end_object();
        }
        out.end_array();
        // Must follow the loop, because the cursor finds out that an entry runs past the table
        // only on reaching it.
        out.key("cut_short").boolean(entries.cut_short());
    }
    out.end_object();
}

}  // namespace quillon
