// The import hash as pefile computes it (get_imphash): for each function
// imported through the import directory, in table order, the DLL's name in
// lower case without a ".dll", ".ocx" or ".sys" extension, a dot and the
// function's name in lower case, joined by commas; the MD5 of that text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/headers.h"

namespace quillon {

// The text that is hashed, "kernel32.getstdhandle,ws2_32.wsastartup,...";
// nothing when pefile would give no hash (no DLL with a function that counts).
std::optional<std::string> imphash_text(const ImageBuffer& image, const RvaMap& map, const OptionalHeader& header);

// The MD5 of imphash_text; nothing when there is none.
std::optional<std::vector<unsigned char>> imphash(const ImageBuffer& image, const RvaMap& map,
                                                  const OptionalHeader& header);

}  // namespace quillon
