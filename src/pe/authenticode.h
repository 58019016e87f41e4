// What an Authenticode signature signs: the image with its CheckSum field,
// the certificate table's data directory entry and the certificate table
// itself left out (none of them can be known before the signature is made),
// and the PE checksum as the loader computes it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/digest.h"
#include "image/image_buffer.h"
#include "pe/headers.h"

namespace quillon {

struct FileRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The parts of the file that the Authenticode digest covers, in file order:
// everything but the CheckSum field, the certificate table's directory entry
// and the certificate table. The table is left out when its entry's size is
// not 0 and it starts after that entry and inside the file; a table that runs
// past the end of the file is left out up to the end. Bytes after the table
// are covered. Ranges are never empty.
std::vector<FileRange> authenticode_ranges(const ImageBuffer& image, const HeaderOffsets& offsets,
                                           const OptionalHeader& header);

// The digest of the whole at once: one view of the file, read at one go.
std::vector<unsigned char> authenticode_digest(const ImageBuffer& image, const HeaderOffsets& offsets,
                                               const OptionalHeader& header, DigestAlgorithm algorithm);

// The digest with each algorithm, in the order given, in one pass over the
// file in pieces (read_in_pieces: the pages handed back as it goes, the
// digests side by side on the cores).
std::vector<std::vector<unsigned char>> authenticode_digests(const ImageBuffer& image, const HeaderOffsets& offsets,
                                                             const OptionalHeader& header,
                                                             std::span<const DigestAlgorithm> algorithms);

// The checksum as the loader computes it (the CheckSum field counted as 0):
// the file's 16-bit little-endian words (an odd last byte padded with a zero)
// added with end-around carry, folded to 16 bits, plus the file's size.
std::uint32_t pe_checksum(const ImageBuffer& image, const HeaderOffsets& offsets);

// The checksum's word sum, fed pieces of the file at any offsets, each byte
// once.
class ChecksumSum {
public:
    explicit ChecksumSum(std::uint64_t checksum_field_offset) : field_(checksum_field_offset) {}
    void update(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    std::uint32_t finish(std::uint64_t file_size) const;

private:
    void add(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    std::uint64_t field_;
    std::uint64_t sum_ = 0;
};

// The offset of the CheckSum field of the optional header at `offsets`.
std::uint64_t checksum_field_offset(const HeaderOffsets& offsets);

// Feeds `digest` the parts of the piece of the file at `offset` that `ranges`
// (in file order, not overlapping) cover.
void update_with_ranges(Digest& digest, std::span<const FileRange> ranges, std::uint64_t offset,
                        std::span<const std::uint8_t> bytes);

}  // namespace quillon
