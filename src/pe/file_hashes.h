// Fingerprints of the whole file: its MD5, SHA-1 and SHA-256, the
// Authenticode digests, the PE checksum, and per section the MD5 and entropy
// of its raw data, with the entropy of the overlay. Every byte of the file is
// read once, through the one buffer (the mapping of a regular file), the
// digests side by side on it where there are cores for them (read_in_pieces);
// the sections' raw data are read again for theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "crypto/digest.h"
#include "image/image_buffer.h"
#include "pe/headers.h"
#include "pe/sections.h"

namespace quillon {

struct SectionFingerprint {
    // The raw data as far as the file holds it: PointerToRawData and
    // SizeOfRawData cut at the end of the file (size 0 for a section that
    // starts past it).
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    // Both nothing when the sections' raw data, overlapping, would take more
    // than section_hash_bound() bytes to read in all: the sections before
    // are read, this one and those after are not.
    std::optional<std::vector<unsigned char>> md5;
    std::optional<double> entropy;
};

struct FileFingerprints {
    std::vector<unsigned char> md5, sha1, sha256;
    std::vector<unsigned char> authenticode_sha256;
    // Only for an image with a certificate table: SHA-1 is what older
    // signatures in it sign, and it costs a pass over the file.
    std::optional<std::vector<unsigned char>> authenticode_sha1;
    // Those asked for besides, in the order asked (for the signatures' check).
    std::vector<std::pair<DigestAlgorithm, std::vector<unsigned char>>> authenticode_more;
    std::uint32_t checksum = 0;                // as the loader computes it
    std::vector<SectionFingerprint> sections;  // in table order
    std::uint64_t overlay_offset = 0;
    std::uint64_t overlay_size = 0;  // 0: no overlay
    double overlay_entropy = 0.0;
};

// The most bytes of section data hashed for one file: twice its size, which
// sections that do not overlap never reach.
std::uint64_t section_hash_bound(std::uint64_t file_size);

// Reads the whole file. A mapped file that shrinks meanwhile reads as zeros
// where it is gone: check the file's state before using the result.
// `more_authenticode`: Authenticode digests to compute in the same pass
// besides SHA-256 and (for a signed image) SHA-1.
FileFingerprints compute_fingerprints(const ImageBuffer& image, const HeaderOffsets& offsets,
                                      const OptionalHeader& header, const SectionTable& sections,
                                      std::span<const DigestAlgorithm> more_authenticode = {});

}  // namespace quillon
