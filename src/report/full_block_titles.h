// Part of the block order (block_order.h), apart so that the end-to-end
// tests can read it without the decoders.
#pragma once

#include <string_view>

namespace quillon {

// The titles of the text blocks that --all shows after the section table,
// in the order report_blocks writes them. "<title>: (none)" is each one's
// line when it has nothing to show.
inline constexpr std::string_view full_block_titles[] = {
    "Imports, in full",    "Exports, in full", "Bound imports",      "Delay-load imports",
    "Debug directory",     "TLS directory",    "Load configuration", "Base relocations",
    "Exception directory", "Resources",        "CLR header",         "Certificate table",
    "Rich header",         "Overlay",          "COFF symbol table",  "Warnings",
};

}  // namespace quillon
