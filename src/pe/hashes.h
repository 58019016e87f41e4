// Everything the --hashes block holds: the file's fingerprints, the imphash
// and the Rich header's hash.
#pragma once

#include <optional>
#include <vector>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/file_hashes.h"
#include "pe/headers.h"
#include "pe/pe_image.h"
#include "pe/sections.h"
#include "pe/signatures.h"

namespace quillon {

struct Hashes {
    FileFingerprints file;
    std::uint32_t stored_checksum = 0;
    bool imports_read = false;  // false: the imphash was not computed (a summary)
    std::optional<std::vector<unsigned char>> imphash;
    std::optional<std::vector<unsigned char>> rich_header_md5;
};

// Reads the whole file, then walks the imports where the image is mapped
// (never in a summary).
// Throws the truncation (or read) failure when the file did not stay as it
// was while it was read, rather than give digests of bytes it no longer holds.
// With `signatures` (--signatures follows), the Authenticode digests the
// signatures sign with are computed in the same pass and kept there.
Hashes compute_hashes(const PeImage& image, ImageDigests* signatures = nullptr);

}  // namespace quillon
