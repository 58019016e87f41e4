/*
 * Walks the import tables of a PE image, one record per call to next(). A descriptor yields the
 * file offset of its lookup list, an ImportLookupCursor started there yields entries, and
 * imported_name or import_hint resolves an entry to its text or hint. Offset 0 stands for an RVA
 * that maps nowhere, so those two test for it before reading.
 */
#include "pe/imports.h"

#include "image/pe_format.h"

namespace quillon {

std::optional<ImportDescriptor> ImportDescriptorCursor::next() {
    using Record = pe::IMAGE_IMPORT_DESCRIPTOR;
    // The descriptors are one contiguous run, ended by Name 0 or by the end
    // of the file.
    const std::uint8_t* record = image_.view<Record>(offset_);
    // The offset moves on even when the record proves to be the terminator, so a caller must stop
    // at the first empty result; another call would read what lies behind the table.
    offset_ += Record::size;
    ImportDescriptor descriptor;
    descriptor.Name = load<Record::Name>(record);
    if (descriptor.Name == 0) return std::nullopt;
    descriptor.OriginalFirstThunk = load<Record::OriginalFirstThunk>(record);
    descriptor.TimeDateStamp = load<Record::TimeDateStamp>(record);
    descriptor.ForwarderChain = load<Record::ForwarderChain>(record);
    descriptor.FirstThunk = load<Record::FirstThunk>(record);
    descriptor.name_offset = map_.to_offset(descriptor.Name);
    // An image may leave OriginalFirstThunk 0; the list at FirstThunk then serves as the lookup
    // list.
    const std::uint32_t list =
        descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
    descriptor.lookup_offset = map_.to_offset(list);
    return descriptor;
}

std::optional<ImportLookupEntry> ImportLookupCursor::next() {
    ImportLookupEntry entry;
    if (pe32_plus_) {
        using Thunk = pe::IMAGE_THUNK_DATA64;
        entry.value = load<Thunk::u1>(image_.view<Thunk>(offset_));
        offset_ += Thunk::size;
        entry.by_ordinal = (entry.value & pe::IMAGE_ORDINAL_FLAG64) != 0;
    } else {
        using Thunk = pe::IMAGE_THUNK_DATA32;
        entry.value = load<Thunk::u1>(image_.view<Thunk>(offset_));
        offset_ += Thunk::size;
        entry.by_ordinal = (entry.value & pe::IMAGE_ORDINAL_FLAG32) != 0;
    }
    if (entry.value == 0) return std::nullopt;  // tested before the ordinal flag
    if (entry.by_ordinal) {
        entry.ordinal = static_cast<std::uint16_t>(entry.value & 0xffffu);
    } else {
        // Bits 32-62 of a 64-bit entry are not part of the name's RVA.
        entry.hint_name_rva = static_cast<std::uint32_t>(entry.value - address_base_);
        // With an address base of 0x400000, an entry of 0x402010 has become RVA 0x2010 here.
        entry.hint_name_offset = map_.to_offset(entry.hint_name_rva);
    }
    return entry;
}

std::optional<std::string_view> imported_name(const ImageBuffer& image, const ImportLookupEntry& entry,
                                              std::uint64_t room) {
    if (entry.by_ordinal || entry.hint_name_offset == 0) return std::nullopt;
    // Added in 64 bits, so an offset near the 32-bit limit can't wrap round to the start of the
    // file.
    const std::uint64_t name_offset = std::uint64_t{entry.hint_name_offset} + pe::import_by_name_name_offset;
    if (name_offset >= image.size()) return std::nullopt;
    return image.cstring(name_offset, room);
}

std::optional<std::uint16_t> import_hint(const ImageBuffer& image, const ImportLookupEntry& entry) {
    if (entry.by_ordinal || entry.hint_name_offset == 0) return std::nullopt;
    // Tested ahead of view, so a record cut off by the file's end gives no hint instead of an
    // offset error.
    if (!run_fits(image.size(), entry.hint_name_offset, 1, pe::ImportHint::size)) return std::nullopt;
    return load<pe::ImportHint::Hint>(image.view<pe::ImportHint>(entry.hint_name_offset));
}

}  // namespace quillon
