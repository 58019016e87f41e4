// A COFF object (or big object), parsed once per report: its header, its
// section table and where its symbol table lies. Every section, relocation
// and symbol is read on demand through the file, bounded by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image_buffer.h"
#include "pe/coff_symbols.h"
#include "pe/file_kind.h"
#include "pe/sections.h"

namespace quillon {

// The fields both headers share, and a big object's own.
struct ObjectHeader {
    bool big = false;  // ANON_OBJECT_HEADER_BIGOBJ
    std::uint16_t Machine = 0;
    std::uint32_t NumberOfSections = 0;  // 16 bits in IMAGE_FILE_HEADER
    std::uint32_t TimeDateStamp = 0;
    std::uint32_t PointerToSymbolTable = 0;
    std::uint32_t NumberOfSymbols = 0;
    std::uint16_t SizeOfOptionalHeader = 0;  // IMAGE_FILE_HEADER only
    std::uint16_t Characteristics = 0;       // IMAGE_FILE_HEADER only
    std::uint16_t Version = 0;               // the big object header's
    std::uint32_t Flags = 0;                 // the big object header's
    std::uint64_t section_table_offset = 0;  // after the header (and any optional header)
};

// A section's relocations: where they lie and how many the file holds.
struct RelocationRun {
    std::uint64_t offset = 0;  // the first record: PointerToRelocations
    // NumberOfRelocations, or, when IMAGE_SCN_LNK_NRELOC_OVFL is set, the
    // first record's VirtualAddress, which counts that record too.
    std::uint32_t count = 0;
    bool overflow = false;      // the count came from the first record
    std::uint32_t in_file = 0;  // of the records counted, those wholly inside the file
    std::uint32_t first = 0;    // 1 when the first record holds the count: it is no relocation
};

struct Relocation {
    std::uint32_t index = 0;  // in the section's run
    std::uint64_t offset = 0;
    std::uint32_t VirtualAddress = 0;
    std::uint32_t SymbolTableIndex = 0;
    std::uint16_t Type = 0;
};

class RelocationCursor {
public:
    RelocationCursor(const ImageBuffer& file, const RelocationRun& run) : file_(file), run_(run), index_(run.first) {}
    std::optional<Relocation> next();

private:
    const ImageBuffer& file_;
    const RelocationRun& run_;
    std::uint32_t index_;
};

class CoffObject {
public:
    // Reads the header of an Object or BigObject: the offset error when the
    // section table does not lie whole inside the file.
    CoffObject(const ImageBuffer& file, FileKind kind);

    const ImageBuffer& file() const { return file_; }
    const ObjectHeader& header() const { return header_; }
    const CoffSymbolTable& symbol_table() const { return symbols_; }

    // Section `index` (from 0) of the table.
    Section section(std::uint32_t index) const;
    // A name "/N" (N decimal) or "//BASE64" refers to the string table: the
    // name there, cut to the table's room; nothing for a name held whole.
    std::optional<SymbolName> long_section_name(std::string_view name) const;
    RelocationRun relocations(const Section& section) const;

private:
    const ImageBuffer& file_;
    ObjectHeader header_;
    CoffSymbolTable symbols_;
};

}  // namespace quillon
