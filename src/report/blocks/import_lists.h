// An import lookup list, the same in the import and the delay-load import
// blocks: each function by name (with its hint) or by ordinal, with the RVA
// of its IAT slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image_buffer.h"
#include "pe/imports.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

// One function of a lookup list as a line of the text report.
void print_function(const ImageBuffer& image, const ImportLookupEntry& entry, std::uint32_t iat_slot, TextSink& out);
// The list as the member "functions", its first IAT slot at `slot`.
void write_functions(const ImageBuffer& image, ImportLookupCursor& entries, std::uint32_t slot, std::uint32_t slot_size,
                     JsonSink& out);

// The NUL-terminated string at a file offset; nothing for offset 0, which
// stands for an address that lies in no section.
std::optional<std::string_view> string_at(const ImageBuffer& image, std::uint32_t offset);

}  // namespace quillon
