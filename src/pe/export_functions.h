// The export address table in full: every entry by ordinal, with its names
// and, for a forwarder, where its forwarder string lies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/exports.h"
#include "pe/headers.h"

namespace quillon {

struct ExportFunction {
    std::uint32_t ordinal = 0;  // Base + the entry's index, wrapping in 32 bits
    std::uint32_t rva = 0;
    // An RVA inside the export directory's own range names a forwarder
    // ("DLL.Function" or "DLL.#N") instead of code.
    bool forwarder = false;
    std::uint32_t forwarder_offset = 0;  // 0 when that string lies in no section
};

class ExportFunctionCursor {
public:
    // Bounds the address table and the name tables here: the offset error
    // when one runs past the end of the file. What it keeps is bounded by the
    // file: the names' order, 4 bytes a name, and 256 KiB of buckets.
    ExportFunctionCursor(const ImageBuffer& image, const RvaMap& map, const ExportDirectory& directory,
                         const DataDirectoryEntry& entry);
    // The next entry that is not empty (RVA 0); nothing after the last.
    std::optional<ExportFunction> next();
    // The string offsets of the names of the entry last returned, in the
    // name table's order (0 for one that lies in no section).
    std::span<const std::uint32_t> names() const { return current_names_; }

private:
    const RvaMap& map_;
    DataDirectoryEntry range_;
    std::uint32_t base_ = 0;
    const std::uint8_t* functions_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t index_ = 0;
    // Name string offsets grouped by the entry they name (a counting sort on
    // the 16-bit ordinal table): the names of entry i are
    // name_offsets_[starts_[i] .. starts_[i + 1]).
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> name_offsets_;
    std::span<const std::uint32_t> current_names_;
};

}  // namespace quillon
