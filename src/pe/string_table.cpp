/*
 * Resolves a "/N" section name to the text it stands for in the string table.
 */
#include "pe/string_table.h"

#include <charconv>

namespace quillon {
namespace {

constexpr std::uint64_t symbol_record_size = 18;  // IMAGE_SYMBOL
constexpr std::uint64_t string_table_size_field = 4;

}  // namespace

std::optional<std::string_view> long_section_name(const ImageBuffer& image, const FileHeader& header,
                                                  std::string_view name) {
    if (name.size() < 2 || name[0] != '/' || header.PointerToSymbolTable == 0) return std::nullopt;
    std::uint32_t offset = 0;
    // The whole rest must be decimal digits that fit 32 bits: "/12a" stops early and "/-4" does
    // not parse.
    const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), offset);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    // The table's first 4 bytes hold its size, those 4 included, so no name
    // lies below offset 4.
    if (offset < string_table_size_field) return std::nullopt;
    // Summed in 64 bits so large header values cannot wrap. A symbol table at 1000 with 10 symbols
    // puts the strings at 1180, and "/4" at 1184.
    const std::uint64_t table =
        std::uint64_t{header.PointerToSymbolTable} + symbol_record_size * header.NumberOfSymbols;
    const std::uint64_t at = table + offset;
    if (at >= image.size()) return std::nullopt;
    return cstring_at(image, at);
}

}  // namespace quillon
