// The report's blocks by name, for --only: each name is the block's JSON
// member, and the text block of that name is its form in the text report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

enum class Block : unsigned {
    DosHeader,
    FileHeader,
    OptionalHeader,
    DataDirectories,
    Sections,
    Imports,
    Exports,
    BoundImports,
    DelayImports,
    DebugDirectory,
    TlsDirectory,
    LoadConfig,
    BaseRelocations,
    ExceptionDirectory,
    Resources,
    ClrHeader,
    Certificates,
    RichHeader,
    Overlay,
    CoffSymbolTable,
    Warnings,
    Hashes,
    Signatures,
    Checks,
};

// A set of blocks: bit i for Block i.
using BlockSet = std::uint32_t;

inline constexpr BlockSet block_bit(Block block) { return BlockSet{1} << static_cast<unsigned>(block); }

inline constexpr BlockSet every_block = (BlockSet{1} << (static_cast<unsigned>(Block::Checks) + 1)) - 1;

// In the order of the enumeration, which is the report's order.
inline constexpr std::string_view block_names[] = {
    "dos_header",       "file_header",         "optional_header", "data_directories", "sections",      "imports",
    "exports",          "bound_imports",       "delay_imports",   "debug_directory",  "tls_directory", "load_config",
    "base_relocations", "exception_directory", "resources",       "clr_header",       "certificates",  "rich_header",
    "overlay",          "coff_symbol_table",   "warnings",        "hashes",           "signatures",    "checks",
};

// Comma-separated block names, each at least once; the first word that
// names no block, when one does not.
struct BlockList {
    std::optional<BlockSet> blocks;
    std::string_view unknown;
};
BlockList parse_block_list(std::string_view list);

// Every name, ", " between.
std::string block_names_text();

}  // namespace quillon
