/*
 * Reads the header of a COFF object, ordinary or big, into one ObjectHeader and finds sections,
 * long section names and relocations from it. The constructor picks the header layout, checks the
 * extent of the section table and locates the symbol and string tables; the other methods rely on
 * that state. relocations() works out a RelocationRun, which a RelocationCursor then walks. The
 * object and the cursor hold references, so the file, and for the cursor the run too, must outlive
 * them.
 */
#include "pe/coff_object.h"

#include <algorithm>
#include <charconv>

#include "image/field.h"
#include "image/pe_format.h"

namespace quillon {
namespace {

// An object has no DOS header or PE signature, so this header begins at offset 0. big, Version and
// Flags keep their defaults.
ObjectHeader read_file_header(const ImageBuffer& file) {
    using H = pe::IMAGE_FILE_HEADER;
    const std::uint8_t* record = file.view<H>(0);
    ObjectHeader header;
    header.Machine = load<H::Machine>(record);
    header.NumberOfSections = load<H::NumberOfSections>(record);
    header.TimeDateStamp = load<H::TimeDateStamp>(record);
    header.PointerToSymbolTable = load<H::PointerToSymbolTable>(record);
    header.NumberOfSymbols = load<H::NumberOfSymbols>(record);
    header.SizeOfOptionalHeader = load<H::SizeOfOptionalHeader>(record);
    header.Characteristics = load<H::Characteristics>(record);
    // SizeOfOptionalHeader is usually 0 in an object, which puts the table at 20, right after the
    // header.
    header.section_table_offset = H::size + std::uint64_t{header.SizeOfOptionalHeader};
    return header;
}

// This layout has no optional header or Characteristics, so those fields stay 0 and the section
// table follows the header directly.
ObjectHeader read_big_header(const ImageBuffer& file) {
    using H = pe::ANON_OBJECT_HEADER_BIGOBJ;
    const std::uint8_t* record = file.view<H>(0);
    ObjectHeader header;
    header.big = true;
    header.Machine = load<H::Machine>(record);
    header.Version = load<H::Version>(record);
    header.TimeDateStamp = load<H::TimeDateStamp>(record);
    header.Flags = load<H::Flags>(record);
    header.NumberOfSections = load<H::NumberOfSections>(record);
    header.PointerToSymbolTable = load<H::PointerToSymbolTable>(record);
    header.NumberOfSymbols = load<H::NumberOfSymbols>(record);
    header.section_table_offset = H::size;
    return header;
}

// The offset a "//" name encodes in base 64, six digits at most.
std::optional<std::uint64_t> base64_offset(std::string_view digits) {
    // Six digits hold 36 bits, so the sum below cannot overflow 64 bits, though it may exceed 32.
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        unsigned digit = 0;
        if (c >= 'A' && c <= 'Z') {
            digit = static_cast<unsigned>(c - 'A');
        } else if (c >= 'a' && c <= 'z') {
            digit = static_cast<unsigned>(c - 'a') + 26;
        } else if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0') + 52;
        } else if (c == '+') {
            digit = 62;
        } else if (c == '/') {
            digit = 63;
        } else {
            // One character outside the alphabet, '=' included, rejects the whole name.
            return std::nullopt;
        }
        // The most significant digit comes first: "BA" gives 1 * 64 + 0 = 64.
        value = value * 64 + digit;
    }
    return value;
}

}  // namespace

CoffObject::CoffObject(const ImageBuffer& file, FileKind kind)
    : file_(file), header_(kind == FileKind::BigObject ? read_big_header(file) : read_file_header(file)) {
    // One bounds check for the whole table, so that each section reads in place.
    file_.view<pe::IMAGE_SECTION_HEADER>(header_.section_table_offset, header_.NumberOfSections);
    // The record size matters beyond the records: the string table's place is computed from it.
    symbols_ = locate_coff_symbol_table(file_, header_.PointerToSymbolTable, header_.NumberOfSymbols,
                                        header_.big ? big_object_symbol_size : pe::IMAGE_SYMBOL::size);
}

// `index` must be below NumberOfSections, as the constructor's check covers just those records.
// Without an optional header, section 2 of an ordinary object lies at 20 + 2 * 40 = 100.
Section CoffObject::section(std::uint32_t index) const {
    const std::uint64_t offset = header_.section_table_offset + std::uint64_t{index} * pe::IMAGE_SECTION_HEADER::size;
    // A table of one record, begun at this section, leaves the decoding to SectionTable; its entry
    // 0 is section `index`.
    const SectionTable one{file_.view<pe::IMAGE_SECTION_HEADER>(offset), 1, offset};
    return one.at(0);
}

std::optional<SymbolName> CoffObject::long_section_name(std::string_view name) const {
    if (name.size() < 2 || name[0] != '/') return std::nullopt;
    std::uint64_t at = 0;
    if (name[1] == '/') {
        const std::optional<std::uint64_t> decoded = base64_offset(name.substr(2));
        if (!decoded) return std::nullopt;
        at = *decoded;
    } else {
        std::uint32_t decimal = 0;
        const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), decimal);
        // The number must use up the whole name: "/12a" stops at 'a' and is taken as a plain name,
        // as is a number too large for 32 bits.
        if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
        at = decimal;
    }
    SymbolName long_name;
    // A base 64 offset can pass 32 bits, so the reported one is capped. The test below uses the
    // full value, which then lies outside the table.
    long_name.offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, 0xffffffffu));
    // The table's first 4 bytes are its size: no name lies there.
    if (at < pe::StringTableSize::size || at >= symbols_.strings_room) {
        long_name.outside = true;
    } else {
        long_name.text = file_.cstring(symbols_.strings_offset + at, symbols_.strings_room - at);
    }
    return long_name;
}

RelocationRun CoffObject::relocations(const Section& section) const {
    RelocationRun run;
    run.offset = section.PointerToRelocations;
    run.count = section.NumberOfRelocations;
    using R = pe::IMAGE_RELOCATION;
    // Whole records only: 25 bytes left hold 2 records of 10. An offset past the end gives 0
    // instead of a wrapped subtraction.
    const std::uint64_t room = run.offset < file_.size() ? (file_.size() - run.offset) / R::size : 0;
    // Both signs are needed: with the flag set but a count under 0xffff, the 16-bit count stands.
    if ((section.Characteristics & pe::IMAGE_SCN_LNK_NRELOC_OVFL) != 0 && section.NumberOfRelocations == 0xffff) {
        run.overflow = true;
        if (room == 0) {
            // The record that would hold the count is not in the file, so the run is left empty
            // with overflow still set.
            run.count = 0;
            return run;
        }
        // A stored 70000 counts its own record, leaving 69999 relocations at indexes 1 to 69999.
        run.count = load<R::VirtualAddress>(file_.view<R>(run.offset));
        run.first = 1;
    }
    if (run.count == 0) run.first = 0;
    run.in_file = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.count, room));
    return run;
}

// Starts at run_.first, which passes over a record that holds the count, and stops at in_file
// rather than at count. In an overflow run the first relocation therefore has index 1.
std::optional<Relocation> RelocationCursor::next() {
    if (index_ >= run_.in_file) return std::nullopt;
    using R = pe::IMAGE_RELOCATION;
    Relocation relocation;
    relocation.index = index_;
    relocation.offset = run_.offset + std::uint64_t{index_} * R::size;
    const std::uint8_t* record = file_.view<R>(relocation.offset);
    relocation.VirtualAddress = load<R::VirtualAddress>(record);
    relocation.SymbolTableIndex = load<R::SymbolTableIndex>(record);
    relocation.Type = load<R::Type>(record);
    ++index_;
    return relocation;
}

}  // namespace quillon
