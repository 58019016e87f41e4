/*
 * Turns a comma-separated list of block names into a bit set, and joins the names into one text,
 * both from the block_names table, where a name's position is its bit.
 */
#include "report/block_names.h"

#include <iterator>

namespace quillon {

static_assert(std::size(block_names) == static_cast<unsigned>(Block::Checks) + 1);

BlockList parse_block_list(std::string_view list) {
    BlockSet set = 0;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        unsigned i = 0;
        while (i < std::size(block_names) && name != block_names[i]) ++i;
        // An empty word, as after the comma in "hashes,", fails the whole list; bits already set
        // are dropped.
        if (i == std::size(block_names)) return {std::nullopt, name};  // unknown, or empty
        // "sections" is at position 4, so it sets 16; a repeated name changes nothing.
        set |= BlockSet{1} << i;
        if (comma == std::string_view::npos) return {set, {}};
        list.remove_prefix(comma + 1);
    }
}

std::string block_names_text() {
    std::string text;
    for (const std::string_view name : block_names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace quillon
