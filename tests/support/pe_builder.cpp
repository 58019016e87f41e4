/*
 * Turns field values into the bytes of a PE file. Bytes is a little-endian buffer that grows with
 * zeros wherever it is written, and Image::build writes the headers, section table, section data
 * and overlay into one. Before that, add_section gives each section its place in the file, using
 * the header fields as they stand at that moment. import_section and export_section produce data
 * for such a section, with RVAs that hold only if it is added at the section_rva they were given.
 * Several header fields can be overridden, and build writes the overrides without checking them
 * against the real layout, so a test can make an image that contradicts itself.
 */
#include "support/pe_builder.h"

#include <algorithm>
#include <stdexcept>

namespace testpe {

// Grows but never shrinks, so fields may be written in any order and gaps read as zero.
void Bytes::fit(std::size_t end) {
    if (data_.size() < end) data_.resize(end);
}

void Bytes::put_u8(std::size_t offset, std::uint8_t value) {
    fit(offset + 1);
    data_[offset] = value;
}

// The low byte goes first, whatever the host's byte order: 0x1234 at offset 4 puts 0x34 at 4 and
// 0x12 at 5. The wider writers work the same way.
void Bytes::put_u16(std::size_t offset, std::uint16_t value) {
    fit(offset + 2);
    for (std::size_t i = 0; i < 2; ++i) data_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Bytes::put_u32(std::size_t offset, std::uint32_t value) {
    fit(offset + 4);
    for (std::size_t i = 0; i < 4; ++i) data_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Bytes::put_u64(std::size_t offset, std::uint64_t value) {
    fit(offset + 8);
    for (std::size_t i = 0; i < 8; ++i) data_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies the text's full length, embedded NULs included, and adds no terminator; callers that need
// one append it.
void Bytes::put_bytes(std::size_t offset, const std::string& text) {
    fit(offset + text.size());
    std::copy(text.begin(), text.end(), data_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void Bytes::put_bytes(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    fit(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), data_.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Unlike the writers this does not grow the buffer: at() throws std::out_of_range when the four
// bytes are not all there.
std::uint32_t Bytes::get_u32(std::size_t offset) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{data_.at(offset + i)} << (8 * i);
    return value;
}

namespace {

// An alignment of zero returns the value unchanged instead of dividing by zero, so an image may
// set a zero alignment field. Otherwise 0x201 aligned to 0x200 gives 0x400.
std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// An overridden SizeOfOptionalHeader moves the section table with it, so the rows stay where a
// reader that trusts the field will look.
std::size_t Image::section_table_offset() const {
    const std::size_t optional_size = SizeOfOptionalHeader.value_or(
        static_cast<std::uint16_t>(pe32_plus ? optional_field::size64 : optional_field::size32));
    return optional_header_offset() + optional_size;
}

// Set SizeOfHeaders and FileAlignment first, as later changes do not move a section already added.
// With 0x400 and 0x200, a first section of 5 bytes gets file offset 0x400 and raw size 0x200, and
// the next one starts at 0x600. The returned reference lets a test alter the row, but it points
// into the vector, so another add_section may invalidate it.
Section& Image::add_section(const std::string& name, std::uint32_t virtual_address, std::vector<std::uint8_t> data,
                            std::uint32_t characteristics) {
    std::uint32_t raw = SizeOfHeaders;
    // Takes the furthest end of the existing sections, not the last one's, so a section whose row
    // was altered is still cleared.
    for (const Section& s : sections) raw = std::max(raw, s.PointerToRawData + s.SizeOfRawData);
    Section section;
    section.name = name;
    section.VirtualAddress = virtual_address;
    section.VirtualSize = static_cast<std::uint32_t>(data.size());
    section.PointerToRawData = align_up(raw, FileAlignment);
    section.SizeOfRawData = align_up(static_cast<std::uint32_t>(data.size()), FileAlignment);
    section.Characteristics = characteristics;
    section.data = std::move(data);
    sections.push_back(std::move(section));
    return sections.back();
}

// Later writes replace earlier ones where they overlap, so the order of the steps decides which
// bytes survive.
Bytes Image::build() const {
    Bytes out;
    // The stub is indexed by file offset. Its first dos_field::size bytes are skipped, because the
    // DOS header comes from the image's fields, and it goes in first so that the headers win over
    // a stub reaching past e_lfanew.
    if (stub.size() > dos_field::size) {
        out.put_bytes(dos_field::size, std::vector<std::uint8_t>(stub.begin() + dos_field::size, stub.end()));
    }
    out.put_u16(dos_field::e_magic, e_magic);
    out.put_u32(dos_field::e_lfanew, e_lfanew);
    out.put_bytes(e_lfanew, std::string("PE\0\0", 4));

    const std::size_t file_header = e_lfanew + 4;
    out.put_u16(file_header + file_field::Machine, Machine);
    out.put_u16(file_header + file_field::NumberOfSections,
                NumberOfSections.value_or(static_cast<std::uint16_t>(sections.size())));
    out.put_u32(file_header + file_field::TimeDateStamp, TimeDateStamp);
    out.put_u32(file_header + file_field::PointerToSymbolTable, PointerToSymbolTable);
    out.put_u32(file_header + file_field::NumberOfSymbols, 0);
    out.put_u16(file_header + file_field::SizeOfOptionalHeader,
                SizeOfOptionalHeader.value_or(
                    static_cast<std::uint16_t>(pe32_plus ? optional_field::size64 : optional_field::size32)));
    out.put_u16(file_header + file_field::Characteristics, Characteristics);

    const std::size_t optional = optional_header_offset();
    // Overriding Magic changes this field alone; the layout below still follows pe32_plus.
    out.put_u16(optional + optional_field::Magic, Magic.value_or(pe32_plus ? 0x20b : 0x10b));
    out.put_u32(optional + optional_field::AddressOfEntryPoint, AddressOfEntryPoint);
    if (pe32_plus) {
        out.put_u64(optional + optional_field::ImageBase64, ImageBase);
    } else {
        // PE32 has a 32-bit field here, so the upper half of ImageBase is dropped.
        out.put_u32(optional + optional_field::ImageBase32, static_cast<std::uint32_t>(ImageBase));
    }
    out.put_u32(optional + optional_field::SectionAlignment, SectionAlignment);
    out.put_u32(optional + optional_field::FileAlignment, FileAlignment);
    std::uint32_t image_size = SizeOfImage;
    // Zero asks for a computed size, the furthest section end rounded up: a last section at 0x3000
    // with 0x10 bytes and alignment 0x1000 gives 0x4000. An explicit value is written as it is.
    if (image_size == 0) {
        image_size = align_up(SizeOfHeaders, SectionAlignment);
        for (const Section& s : sections) {
            image_size = std::max(image_size, align_up(s.VirtualAddress + s.VirtualSize, SectionAlignment));
        }
    }
    out.put_u32(optional + optional_field::SizeOfImage, image_size);
    out.put_u32(optional + optional_field::SizeOfHeaders, SizeOfHeaders);
    out.put_u16(optional + optional_field::Subsystem, Subsystem);
    out.put_u16(optional + optional_field::DllCharacteristics, DllCharacteristics);
    const std::size_t directories =
        optional + (pe32_plus ? optional_field::DataDirectory64 : optional_field::DataDirectory32);
    out.put_u32(optional + (pe32_plus ? optional_field::NumberOfRvaAndSizes64 : optional_field::NumberOfRvaAndSizes32),
                NumberOfRvaAndSizes);
    out.put_u32(directories + 0, export_rva);
    out.put_u32(directories + 4, export_size);
    out.put_u32(directories + 8, import_rva);
    out.put_u32(directories + 12, import_size);
    // The remaining entries are zero unless given.
    for (const auto& [slot, entry] : other_directories) {
        // Written after the export and import entries, so a value given for slot 0 or 1 replaces
        // them.
        out.put_u32(directories + 8 * slot, entry.first);
        out.put_u32(directories + 8 * slot + 4, entry.second);
    }
    // Covers the whole optional header even if its last directories were not written. The size
    // comes from pe32_plus, not from the override, so with a smaller SizeOfOptionalHeader the
    // section rows below overwrite its tail.
    out.resize(std::max(out.size(), optional + (pe32_plus ? optional_field::size64 : optional_field::size32)));

    std::size_t row = section_table_offset();
    for (const Section& s : sections) {
        // The field holds 8 bytes; shorter names are padded with NULs and a name of exactly 8 has
        // no terminator.
        if (s.name.size() > 8) throw std::invalid_argument("section name longer than 8 bytes");
        std::string name = s.name;
        name.resize(8, '\0');
        out.put_bytes(row + section_field::Name, name);
        out.put_u32(row + section_field::VirtualSize, s.VirtualSize);
        out.put_u32(row + section_field::VirtualAddress, s.VirtualAddress);
        out.put_u32(row + section_field::SizeOfRawData, s.SizeOfRawData);
        out.put_u32(row + section_field::PointerToRawData, s.PointerToRawData);
        out.put_u32(row + section_field::Characteristics, s.Characteristics);
        row += section_field::size;
    }
    // Pads the headers but never cuts them when they are already longer than SizeOfHeaders.
    if (out.size() < SizeOfHeaders) out.resize(SizeOfHeaders);

    for (const Section& s : sections) {
        // The row of a section without data is still written, but it adds nothing to the file,
        // whatever its raw size claims.
        if (s.data.empty()) continue;
        out.put_bytes(s.PointerToRawData, s.data);
        // Fills the section up to its raw size with zeros; data longer than that size has already
        // been written in full.
        out.resize(std::max<std::size_t>(out.size(), std::size_t{s.PointerToRawData} + s.SizeOfRawData));
    }
    // The overlay starts at the current end of the file, so it has to come after all sections.
    out.put_bytes(out.size(), overlay);
    return out;
}

// The empty ordinal is what makes import_section write a hint and name record; by_ordinal sets it,
// and its empty name is then not used.
ImportedFunction by_name(std::string name) { return ImportedFunction{std::move(name), std::nullopt, 0}; }

ImportedFunction by_ordinal(std::uint16_t ordinal) { return ImportedFunction{"", ordinal, 0}; }

// Per DLL the order is lookup table, address table, hint and name records, DLL name. For PE32+
// with ExitProcess from kernel32.dll, the descriptors take 40 bytes, the tables start at 40 and
// 56, the record at 72 and the DLL name at 86. With section_rva 0x3000, both tables hold 0x3048.
std::vector<std::uint8_t> import_section(std::uint32_t section_rva, const std::vector<ImportedDll>& dlls,
                                         bool pe32_plus) {
    const std::size_t entry = pe32_plus ? 8 : 4;
    Bytes out;
    // Descriptors plus the zero descriptor that ends them.
    std::size_t cursor = (dlls.size() + 1) * import_field::size;
    for (std::size_t d = 0; d < dlls.size(); ++d) {
        const ImportedDll& dll = dlls[d];
        const std::size_t table_bytes = (dll.functions.size() + 1) * entry;
        cursor = (cursor + entry - 1) / entry * entry;  // tables are entry-aligned
        const std::size_t lookup = cursor;
        const std::size_t address = lookup + table_bytes;
        cursor = address + table_bytes;

        for (std::size_t f = 0; f < dll.functions.size(); ++f) {
            const ImportedFunction& function = dll.functions[f];
            std::uint64_t value = 0;
            if (function.ordinal) {
                // The top bit of the entry, bit 63 or bit 31, marks an import by ordinal.
                value = pe32_plus ? (0x8000000000000000ull | *function.ordinal) : (0x80000000ull | *function.ordinal);
            } else {
                value = section_rva + cursor;
                out.put_u16(cursor, function.hint);
                out.put_bytes(cursor + 2, function.name + '\0');
                cursor += 2 + function.name.size() + 1;
                cursor += cursor % 2;  // hint/name records are 2-aligned
            }
            // Both tables hold the same values, as in an image that has not been bound.
            for (const std::size_t table : {lookup, address}) {
                if (pe32_plus) {
                    out.put_u64(table + f * entry, value);
                } else {
                    out.put_u32(table + f * entry, static_cast<std::uint32_t>(value));
                }
            }
        }
        // Needed when nothing is written behind the tables, as for a DLL with no functions or with
        // ordinals alone.
        out.resize(std::max(out.size(), address + table_bytes));  // zero terminators

        const std::size_t name = cursor;
        out.put_bytes(name, dll.name + '\0');
        cursor += dll.name.size() + 1;

        const std::size_t descriptor = d * import_field::size;
        // Without a lookup table the descriptor field is zero, though the table's bytes stay in
        // place, and a reader has to use FirstThunk.
        out.put_u32(descriptor + import_field::OriginalFirstThunk,
                    dll.with_lookup_table ? static_cast<std::uint32_t>(section_rva + lookup) : 0);
        out.put_u32(descriptor + import_field::Name, static_cast<std::uint32_t>(section_rva + name));
        out.put_u32(descriptor + import_field::FirstThunk, static_cast<std::uint32_t>(section_rva + address));
    }
    // With no DLLs the loop writes nothing, and this still yields the zero descriptor.
    out.resize(std::max(out.size(), (dlls.size() + 1) * import_field::size));
    return out.data();
}

// The directory is followed by the function addresses, name RVAs, name ordinals and then the
// strings. With 2 functions and 1 name these start at 40, 48, 52 and 54. NumberOfFunctions sets
// the size of the address table independently of how many names there are.
std::vector<std::uint8_t> export_section(std::uint32_t section_rva, const ExportDirectory& exports) {
    Bytes out;
    const std::size_t functions = export_field::size;
    const std::size_t names = functions + 4 * std::size_t{exports.NumberOfFunctions};
    const std::size_t ordinals = names + 4 * exports.names.size();
    std::size_t cursor = ordinals + 2 * exports.names.size();

    const std::size_t dll_name = cursor;
    out.put_bytes(dll_name, exports.dll_name + '\0');
    cursor += exports.dll_name.size() + 1;

    out.put_u32(export_field::Name, static_cast<std::uint32_t>(section_rva + dll_name));
    out.put_u32(export_field::Base, exports.Base);
    out.put_u32(export_field::NumberOfFunctions, exports.NumberOfFunctions);
    out.put_u32(export_field::NumberOfNames, static_cast<std::uint32_t>(exports.names.size()));
    out.put_u32(export_field::AddressOfFunctions, static_cast<std::uint32_t>(section_rva + functions));
    out.put_u32(export_field::AddressOfNames, static_cast<std::uint32_t>(section_rva + names));
    out.put_u32(export_field::AddressOfNameOrdinals, static_cast<std::uint32_t>(section_rva + ordinals));

    // Every function points at the same code address; the report never reads them.
    for (std::uint32_t f = 0; f < exports.NumberOfFunctions; ++f) out.put_u32(functions + 4 * f, 0x1000);
    for (std::size_t i = 0; i < exports.names.size(); ++i) {
        // Names keep the order given and are not sorted here. The ordinal written next is an index
        // into the address table, without Base, and is not checked against NumberOfFunctions.
        out.put_u32(names + 4 * i, static_cast<std::uint32_t>(section_rva + cursor));
        out.put_u16(ordinals + 2 * i, exports.names[i].ordinal_index);
        out.put_bytes(cursor, exports.names[i].name + '\0');
        cursor += exports.names[i].name.size() + 1;
    }
    return out.data();
}

}  // namespace testpe
