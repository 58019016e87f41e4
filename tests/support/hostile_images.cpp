/*
 * Builds small inputs whose tables claim far more than their size suggests, by pointing many
 * entries at one target, leaving a string without an end, or nesting names deeply. The builders of
 * section tables lay them out in a Bytes buffer that becomes the data of one section at
 * section_rva, so an offset in the buffer plus section_rva is the RVA to store. Bytes fills gaps
 * with zeros, and the code relies on this for terminators, padding and fields it does not set. The
 * finished buffer goes into an Image, whose build() produces the file; object_naming returns a
 * whole COFF file instead, and the two name functions return plain strings.
 */
#include "support/hostile_images.h"

#include <algorithm>
#include <string_view>

namespace testpe {
namespace {

constexpr std::uint32_t section_rva = 0x1000;

// Rounds up to a multiple of 16, which keeps successive tables apart: 60 becomes 64, and 64 stays
// 64.
std::uint32_t aligned(std::size_t offset) { return static_cast<std::uint32_t>((offset + 15) / 16 * 16); }

// Data directory slots.
constexpr unsigned resource_slot = 2;
constexpr unsigned relocation_slot = 5;
constexpr unsigned debug_slot = 6;
constexpr unsigned clr_slot = 14;

// IMAGE_DEBUG_DIRECTORY.
namespace debug_field {
constexpr std::size_t Type = 12;
constexpr std::size_t SizeOfData = 16;
constexpr std::size_t AddressOfRawData = 20;
constexpr std::size_t PointerToRawData = 24;
constexpr std::size_t size = 28;
}  // namespace debug_field
constexpr std::uint32_t IMAGE_DEBUG_TYPE_CODEVIEW = 2;
constexpr std::uint32_t IMAGE_DEBUG_TYPE_REPRO = 16;

// Where section ".d" lies in the file: the builder places the first section
// at SizeOfHeaders.
constexpr std::uint32_t section_raw = 0x400;

// The directory's size is passed separately from the data, because it may cover just the leading
// table and leave out the records and tail behind it.
Image image_with(const Bytes& data, unsigned slot, std::uint32_t rva, std::uint32_t size) {
    Image image;
    image.add_section(".d", section_rva, data.data(), rdata_characteristics);
    image.other_directories.push_back({slot, {rva, size}});
    return image;
}

// The resize also cuts off whatever lies past `at`, so call this last, with `at` at the end of the
// fields already written.
void put_tail(Bytes& data, std::size_t at, std::uint32_t tail) {
    data.resize(at + tail);
    std::fill(data.data().begin() + static_cast<std::ptrdiff_t>(at), data.data().end(), 'A');
}

// Writes no terminator. The caller leaves two zero bytes after the key.
void put_utf16(Bytes& data, std::size_t offset, const std::string& ascii) {
    for (std::size_t i = 0; i < ascii.size(); ++i) data.put_u16(offset + 2 * i, static_cast<unsigned char>(ascii[i]));
}

}  // namespace

// With 2 descriptors, the table and its zero terminator take 60 bytes, so the DLL name goes at 64,
// the hint and name at 80 and the list at 96. Each list entry is then 0x1000 + 80 = 0x1050.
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
        // Both thunk fields lead to the same list, so a reader finds the same entries whichever of
        // the two it follows.
        data.put_u32(at + import_field::OriginalFirstThunk, section_rva + list);
        data.put_u32(at + import_field::Name, section_rva + dll_name);
        data.put_u32(at + import_field::FirstThunk, section_rva + list);
    }
    Image image;
    // The list has 4-byte entries, which is the PE32 thunk size; as PE32+ each pair would be read
    // as one 8-byte entry.
    image.pe32_plus = false;
    image.Machine = 0x014c;
    image.ImageBase = 0x400000;
    image.import_rva = section_rva;
    image.add_section(".idata", section_rva, data.data(), data_characteristics);
    return image;
}

// AddressOfFunctions stays zero here although one function is claimed; with_one_function adds that
// table. With 3 names, the name RVAs start at 48, the ordinals at 64 and the string at 80.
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
        // This is an index into the address table, not an ordinal: index 0 with Base 1 means
        // ordinal 1 for every name.
        data.put_u16(ordinals + 2 * i, 0);
    }
    // The extra byte is the string's NUL, so the fill stops one short of the end.
    data.resize(std::size_t{name} + name_length + 1);
    std::fill(data.data().begin() + name, data.data().end() - 1, fill);
    Image image;
    image.export_rva = section_rva;
    image.add_section(".edata", section_rva, data.data(), rdata_characteristics);
    return image;
}

Image shared_export_name(std::uint32_t names, const std::string& name) {
    Image image = shared_export_name(names, static_cast<std::uint32_t>(name.size()), 'A');
    std::vector<std::uint8_t>& data = image.sections.front().data;
    // The string is the last thing in the section, so counting back from the end, past the NUL,
    // finds its start without repeating the layout. The filler had the same length, so no offset
    // or size changes.
    std::copy(name.begin(), name.end(), data.end() - 1 - static_cast<std::ptrdiff_t>(name.size()));
    return image;
}

namespace {

// `image` (a shared_export_name) with an address table of one function.
Image with_one_function(Image image) {
    // A reference into the image's own section: the bytes are moved out into `patched` for the
    // writes, then assigned back through it.
    std::vector<std::uint8_t>& data = image.sections.front().data;
    // The address table after the name, its one entry pointing at the
    // directory itself (any RVA in the section will do).
    const std::size_t table = aligned(data.size());
    data.resize(table + 4);
    Bytes patched(std::move(data));
    patched.put_u32(table, section_rva);
    patched.put_u32(export_field::AddressOfFunctions, static_cast<std::uint32_t>(section_rva + table));
    data = patched.data();
    // add_section took both sizes from the shorter data, so they must be set again or the new
    // table could fall outside the section. Raw size is rounded up to 0x200: 0x205 bytes give
    // 0x400.
    image.sections.front().VirtualSize = static_cast<std::uint32_t>(data.size());
    image.sections.front().SizeOfRawData = static_cast<std::uint32_t>((data.size() + 0x1ff) / 0x200 * 0x200);
    return image;
}

}  // namespace

Image names_of_one_export(std::uint32_t names, std::uint32_t name_length) {
    return with_one_function(shared_export_name(names, name_length, 'A'));
}

Image names_of_one_export(std::uint32_t names, const std::string& name) {
    return with_one_function(shared_export_name(names, name));
}

Image clr_streams_without_names(std::uint16_t streams, std::uint32_t tail) {
    Bytes data;
    // IMAGE_COR20_HEADER: cb, versions, then MetaData (RVA, size) at 8.
    constexpr std::uint32_t root = 0x100;
    data.put_u32(0, 72);
    data.put_u32(8, section_rva + root);
    data.put_u32(12, 0x100);
    // The metadata root: "BSJB", versions, reserved, Length 4, "v4", then
    // Flags and Streams; the stream headers follow, names never ending.
    data.put_u32(root, 0x424A5342);
    data.put_u32(root + 12, 4);
    // The explicit length keeps the two NULs that pad the version to the 4 bytes declared above.
    // Flags, at root + 20, stays zero.
    data.put_bytes(root + 16, std::string("v4\0\0", 4));
    data.put_u16(root + 22, streams);
    // The tail starts where the first stream header would, so its offset and size fields are also
    // read as 'A' bytes, and its name has no NUL before the tail ends.
    put_tail(data, root + 24, tail);
    return image_with(data, clr_slot, section_rva, 72);
}

Image shared_codeview_record(std::uint32_t entries, std::uint32_t tail) {
    Bytes data;
    // With 3 entries the table takes 84 bytes, so the record lies at 96: RVA 0x1060, file offset
    // 0x460. The file offset is right only while the image keeps SizeOfHeaders at 0x400.
    const std::uint32_t record = aligned(std::size_t{entries} * debug_field::size);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = std::size_t{i} * debug_field::size;
        data.put_u32(at + debug_field::Type, IMAGE_DEBUG_TYPE_CODEVIEW);
        // 4 bytes of signature, 16 of GUID and 4 of age, so the declared size ends exactly where
        // the path would begin.
        data.put_u32(at + debug_field::SizeOfData, 24);
        data.put_u32(at + debug_field::AddressOfRawData, section_rva + record);
        data.put_u32(at + debug_field::PointerToRawData, section_raw + record);
    }
    // RSDS, a GUID, an age; the path would follow.
    data.put_bytes(record, std::string("RSDS"));
    data.put_u32(record + 20, 1);
    put_tail(data, record + 24, tail);
    return image_with(data, debug_slot, section_rva, entries * debug_field::size);
}

Image shared_version_record(std::uint16_t ids, std::uint16_t children, bool distinct_sizes) {
    Bytes data;
    // Root table: one ID entry, RT_VERSION, leading to the type table.
    constexpr std::uint32_t directory_bit = 0x80000000u;
    constexpr std::uint32_t type_table = 0x20;
    data.put_u16(14, 1);
    // The ID 16 is RT_VERSION. In the next field the high bit marks an offset to another table;
    // without it the offset leads to a data entry.
    data.put_u32(16, 16);
    data.put_u32(20, directory_bit | type_table);
    // The type table: `ids` entries, each leading to a data entry.
    const std::uint32_t data_entries = aligned(type_table + 16 + std::size_t{8} * ids);
    const std::uint32_t entry_count = distinct_sizes ? ids : 1;
    data.put_u16(type_table + 14, ids);
    for (std::uint32_t i = 0; i < ids; ++i) {
        data.put_u32(type_table + 16 + 8 * i, i + 1);
        // The high bit is clear, so these entries are leaves directly under the type, with no
        // language level between.
        data.put_u32(type_table + 20 + 8 * i, data_entries + (distinct_sizes ? 16 * i : 0));
    }
    // VS_VERSIONINFO: its header and key, then `children` nodes of 8 bytes
    // (a header and an empty key), which nothing prints.
    const std::uint32_t record = aligned(data_entries + std::size_t{16} * entry_count);
    // A 6-byte header and 16 UTF-16 units, NUL included, make 38 bytes; children are 4-aligned, so
    // the first lies 40 bytes into the record.
    const std::size_t key_end = record + 6 + 2 * (std::string("VS_VERSION_INFO").size() + 1);
    const std::size_t first_child = (key_end + 3) & ~std::size_t{3};
    const std::size_t length = first_child - record + std::size_t{8} * children;
    // The field has 16 bits and the length is 40 + 8 * children, so it holds the true length up to
    // 8186 children; at 8187 it wraps to 0.
    data.put_u16(record, static_cast<std::uint16_t>(length));
    put_utf16(data, record + 6, "VS_VERSION_INFO");
    for (std::size_t i = 0; i < children; ++i) data.put_u16(first_child + 8 * i, 8);
    // The largest Size is length + entry_count - 1, so this slack keeps every leaf inside the
    // section.
    data.resize(record + length + entry_count);
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        data.put_u32(data_entries + 16 * i, section_rva + record);
        data.put_u32(data_entries + 16 * i + 4, static_cast<std::uint32_t>(length + i));
    }
    return image_with(data, resource_slot, section_rva, static_cast<std::uint32_t>(data.size()));
}

// The size counts the 8-byte block header: 3 entries give 14. Each entry has type 10 (DIR64) in
// its top four bits and an offset in the low twelve, so entry 5 is 0xa005 and entry 4096 starts
// again at offset 0.
Image one_relocation_block(std::uint32_t entries) {
    Bytes data;
    const std::uint32_t size = 8 + 2 * entries;
    data.put_u32(0, 0x1000);
    data.put_u32(4, size);
    for (std::uint32_t i = 0; i < entries; ++i)
        data.put_u16(8 + 2 * std::size_t{i}, static_cast<std::uint16_t>(0xa000 | (i & 0xfff)));
    return image_with(data, relocation_slot, section_rva, size);
}

// Offsets in the stub are file offsets. With 2 entries, "Rich" lies at 0xa0, its key ends at 0xa8,
// where the PE header starts, and SizeOfHeaders becomes 0x600.
Image long_rich_header(std::uint32_t entries) {
    constexpr std::uint32_t key = 0x5a5a1234;
    constexpr std::uint32_t dans = 0x80;
    Image image;
    const std::uint32_t rich = dans + 16 + 8 * entries;
    image.e_lfanew = (rich + 8 + 7) / 8 * 8;
    // The 0x400 bytes leave room for the PE headers and section table. This must be set before
    // add_section, which places the first section by it.
    image.SizeOfHeaders = (image.e_lfanew + 0x400 + 0x1ff) / 0x200 * 0x200;
    Bytes stub;
    stub.put_u32(dans, 0x536E6144 ^ key);
    // Three padding words of zero, which XOR with the key turns into the key itself.
    for (std::uint32_t at = dans + 4; at < dans + 16; at += 4) stub.put_u32(at, key);
    for (std::uint32_t i = 0; i < entries; ++i) {
        stub.put_u32(dans + 16 + 8 * std::size_t{i}, (0x0104u << 16 | (i & 0xffff)) ^ key);
        stub.put_u32(dans + 20 + 8 * std::size_t{i}, 1 ^ key);
    }
    // "Rich" and the key after it are stored unmasked: a reader finds them first, then decodes
    // backwards to the masked "DanS".
    stub.put_bytes(rich, std::string("Rich"));
    stub.put_u32(rich + 4, key);
    image.stub = stub.data();
    image.add_section(".d", section_rva, std::vector<std::uint8_t>(0x200), rdata_characteristics);
    return image;
}

Image long_repro_hash(std::uint32_t length) {
    Bytes data;
    constexpr std::uint32_t payload = 0x40;
    data.put_u32(debug_field::Type, IMAGE_DEBUG_TYPE_REPRO);
    // The payload is a 32-bit length followed by the hash, so the declared size is 4 more than the
    // hash.
    data.put_u32(debug_field::SizeOfData, 4 + length);
    data.put_u32(debug_field::AddressOfRawData, section_rva + payload);
    data.put_u32(debug_field::PointerToRawData, section_raw + payload);
    data.put_u32(payload, length);
    data.resize(payload + 4 + std::size_t{length});
    for (std::uint32_t i = 0; i < length; ++i) data.put_u8(payload + 4 + i, static_cast<std::uint8_t>(i * 7));
    return image_with(data, debug_slot, section_rva, static_cast<std::uint32_t>(debug_field::size));
}

// `names` must not be empty when `symbols` is above zero, since symbols pick their name by the
// remainder of a division by its size.
Bytes object_naming(const std::vector<std::string>& names, std::uint32_t symbols) {
    // IMAGE_FILE_HEADER, then the symbol records, then the string table.
    constexpr std::size_t header_size = 20, record_size = 18;
    Bytes file;
    file.put_u16(0, 0x8664);  // Machine: x64
    file.put_u32(8, header_size);
    file.put_u32(12, symbols);
    const std::size_t strings = header_size + record_size * std::size_t{symbols};
    std::vector<std::uint32_t> offsets;
    std::string table;
    for (const std::string& name : names) {
        // Offsets count from the start of the string table, whose first 4 bytes are its size. For
        // "ab" and "c" they are 4 and 7, and the size stored is 9.
        offsets.push_back(static_cast<std::uint32_t>(4 + table.size()));
        table.append(name).push_back('\0');
    }
    for (std::uint32_t i = 0; i < symbols; ++i) {
        // SectionNumber, at offset 12 of the record, stays zero, which makes the symbol undefined.
        const std::size_t at = header_size + record_size * i;
        file.put_u32(at + 4, offsets[i % offsets.size()]);  // a long name: 4 zero bytes, its offset
        file.put_u16(at + 14, 0x20);                        // Type: function
        file.put_u8(at + 16, 2);                            // StorageClass: EXTERNAL
    }
    file.put_u32(strings, static_cast<std::uint32_t>(4 + table.size()));
    file.put_bytes(strings + 4, table);
    return file;
}

namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text.append(piece);
    return text;
}

// Repeats the last character of `head` until head and tail together reach `length`. `head` must
// not be empty; a length already reached, such as 0, adds nothing and cuts nothing.
std::string padded(std::string head, std::string_view tail, std::size_t length) {
    while (head.size() + tail.size() < length) head.push_back(head.back());
    return head.append(tail);
}

}  // namespace

// Each level opened by "V?$A@" needs its own "@@" in the tail; the closing "A" belongs to the
// variable. Two levels without padding take 21 characters.
std::string nested_microsoft_name(unsigned levels, std::size_t length) {
    return padded("?x@@3" + repeated("V?$A@", levels) + "H", repeated("@@", levels) + "A", length);
}

// One level padded to 10 gives "_Z1f1AIiiE": the unpadded name has 9 characters, so one more "i"
// goes in before the "E".
std::string nested_itanium_name(unsigned levels, std::size_t length) {
    return padded("_Z1f" + repeated("1AI", levels) + "i", repeated("E", levels), length);
}

}  // namespace testpe
