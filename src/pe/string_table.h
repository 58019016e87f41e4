// Long section names: an object file or image whose section name is longer
// than 8 bytes stores "/N" in the section header, N being the decimal offset
// of the name in the COFF string table that follows the symbol table.
#pragma once

#include <optional>
#include <string_view>

#include "image/image_buffer.h"
#include "pe/headers.h"

namespace quillon {

// The long name that `name` refers to, when it is "/N" and the file has a
// string table holding offset N; nothing otherwise.
std::optional<std::string_view> long_section_name(const ImageBuffer& image, const FileHeader& header,
                                                  std::string_view name);

}  // namespace quillon
