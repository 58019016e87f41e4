// An import lookup list, the same in the import and the delay-load import
// blocks: each function by name (with its hint) or by ordinal, with the RVA
// of its IAT slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/image_buffer.h"
#include "pe/imports.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

// The names known for imports by ordinal from one DLL (ws2_32, wsock32,
// oleaut32: the DLLs usually linked by ordinal alone), chosen once per DLL.
class KnownOrdinals {
public:
    // From the DLL name at file offset `name_offset` (0: none).
    KnownOrdinals(const ImageBuffer& image, std::uint64_t name_offset);
    std::optional<std::string_view> name(std::uint16_t ordinal) const;

private:
    std::string_view dll_;  // in the image; empty when no table can be for this DLL
};

// One function of a lookup list as a line of the text report; an ordinal
// with its known name after it: `#3 (closesocket)`.
void print_function(const ImageBuffer& image, const ImportLookupEntry& entry, std::uint32_t iat_slot,
                    const KnownOrdinals& known, TextSink& out);
// The list as the member "functions", its first IAT slot at `slot`; an
// ordinal with a known name carries it as "ordinal_name".
void write_functions(const ImageBuffer& image, ImportLookupCursor& entries, std::uint32_t slot, std::uint32_t slot_size,
                     const KnownOrdinals& known, JsonSink& out);

// The NUL-terminated string at a file offset; nothing for offset 0, which
// stands for an address that lies in no section.
std::optional<std::string_view> string_at(const ImageBuffer& image, std::uint32_t offset);

}  // namespace quillon
