/*
 * Computes the PE checksum and the Authenticode digest of an image, each with certain bytes left
 * out. Both can take the file in pieces: a piece comes with its file offset, so the left-out parts
 * are found even when a boundary cuts through them. The checksum is a sum, so its pieces may come
 * in any order, while a digest needs its bytes in file order. The digest's ranges are worked out
 * once from the headers and then applied to each piece.
 */
#include "pe/authenticode.h"

#include <algorithm>
#include <cstring>

#include "image/pe_format.h"
#include "pe/file_pieces.h"

namespace quillon {
namespace {

std::uint64_t certificate_entry_offset(const HeaderOffsets& offsets, const OptionalHeader& header) {
    // The fields before the directories take 96 bytes in PE32 and 112 in PE32+, so this entry, the
    // fifth of 8 bytes each, lies 128 or 144 bytes into the optional header.
    const std::uint64_t directory = header.is_pe32_plus ? pe::IMAGE_OPTIONAL_HEADER64::DataDirectory::offset
                                                        : pe::IMAGE_OPTIONAL_HEADER32::DataDirectory::offset;
    return offsets.optional_header + directory + pe::IMAGE_DIRECTORY_ENTRY_SECURITY * pe::IMAGE_DATA_DIRECTORY::size;
}

// The end-around-carry sum of 16-bit words, kept as a value congruent to it
// modulo 0xffff: a 32-bit word at an even offset is two 16-bit words, and
// 0x10000 is 1 modulo 0xffff.
std::uint64_t fold(std::uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    // One pass is not enough: 0x1ffff becomes 0x10000, then 1. A sum that is not 0 never folds to
    // 0; a multiple of 0xffff ends as 0xffff.
    return sum;
}

}  // namespace

std::uint64_t checksum_field_offset(const HeaderOffsets& offsets) {
    // At the same place in both layouts.
    return offsets.optional_header + pe::IMAGE_OPTIONAL_HEADER32::CheckSum::offset;
}

void ChecksumSum::add(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    // A byte at an odd file offset is the high half of a word whose low half came in another
    // piece. Once it is taken, offset + at is even, which the 32-bit loop below relies on.
    if (offset & 1 && !bytes.empty()) sum_ += std::uint64_t{bytes[at++]} << 8;
    // Whole 32-bit words, folded every 64 MiB so the sum never overflows.
    constexpr std::size_t words_per_fold = std::size_t{1} << 24;
    while (bytes.size() - at >= 4) {
        const std::size_t words = std::min((bytes.size() - at) / 4, words_per_fold);
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < words; ++i, at += 4) {
            const std::uint8_t* p = bytes.data() + at;
            sum +=
                static_cast<std::uint32_t>(p[0] | (p[1] << 8)) + (static_cast<std::uint32_t>(p[2] | (p[3] << 8)) << 16);
        }
        sum_ = fold(sum_ + fold(sum));
    }
    // At most three bytes are left, and the parity of the file offset picks the half of the word:
    // 01 02 03 from an even offset add 0x01, 0x200 and 0x03.
    for (; at < bytes.size(); ++at) sum_ += std::uint64_t{bytes[at]} << (8 * ((offset + at) & 1));
    sum_ = fold(sum_);
}

void ChecksumSum::update(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // The CheckSum field counts as zero: the bytes around it are added alone.
    const std::uint64_t end = offset + bytes.size();
    // Clamping cuts the field down to its part in this piece. With the field at 216, a piece from
    // 0 to 218 adds bytes 0 to 216 and then nothing; the next piece, from 218, resumes at 220. A
    // piece clear of the field goes whole to one of the two calls.
    const std::uint64_t field_start = std::clamp(field_, offset, end);
    const std::uint64_t field_end = std::clamp(field_ + 4, offset, end);
    add(offset, bytes.subspan(0, field_start - offset));
    add(field_end, bytes.subspan(field_end - offset));
}

std::uint32_t ChecksumSum::finish(std::uint64_t file_size) const {
    // The size is added after the fold, so the result can be wider than 16 bits.
    return static_cast<std::uint32_t>(fold(sum_) + file_size);
}

std::uint32_t pe_checksum(const ImageBuffer& image, const HeaderOffsets& offsets) {
    ChecksumSum sum(checksum_field_offset(offsets));
    sum.update(0, {image.bytes(0, image.size()), static_cast<std::size_t>(image.size())});
    return sum.finish(image.size());
}

std::vector<FileRange> authenticode_ranges(const ImageBuffer& image, const HeaderOffsets& offsets,
                                           const OptionalHeader& header) {
    const std::uint64_t size = image.size();
    const std::uint64_t checksum = checksum_field_offset(offsets);
    const std::uint64_t entry = certificate_entry_offset(offsets, header);
    const DataDirectoryEntry& table = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    // The certificate table's address is a file offset, not an RVA.
    const std::uint64_t table_start = table.VirtualAddress;
    // The start test also keeps the ranges in file order: a table said to begin before the end of
    // its own directory entry is not left out.
    const bool table_left_out =
        table.Size != 0 && table_start >= entry + pe::IMAGE_DATA_DIRECTORY::size && table_start < size;
    const std::uint64_t table_end = table_left_out ? std::min(size, table_start + table.Size) : size;

    std::vector<FileRange> ranges;
    const auto cover = [&](std::uint64_t from, std::uint64_t to) {
        to = std::min(to, size);
        if (from < to) ranges.push_back({from, to - from});
    };
    // In a file of 1000 bytes with the CheckSum at 216, the entry at 280 and a table of 60 bytes
    // at 900, the ranges run 0 to 216, 220 to 280, 288 to 900 and 960 to 1000.
    cover(0, checksum);
    cover(checksum + 4, entry);
    cover(entry + pe::IMAGE_DATA_DIRECTORY::size, table_left_out ? table_start : size);
    if (table_left_out) cover(table_end, size);
    return ranges;
}

void update_with_ranges(Digest& digest, std::span<const FileRange> ranges, std::uint64_t offset,
                        std::span<const std::uint8_t> bytes) {
    const std::uint64_t end = offset + bytes.size();
    for (const FileRange& range : ranges) {
        // Each range is cut to the piece, and an empty overlap is skipped. With the ranges 0 to
        // 216 and 220 to 280, a piece from 200 to 300 feeds 200 to 216, then 220 to 280.
        const std::uint64_t from = std::max(range.offset, offset);
        const std::uint64_t to = std::min(range.offset + range.size, end);
        if (from < to) digest.update(bytes.subspan(from - offset, to - from));
    }
}

std::vector<unsigned char> authenticode_digest(const ImageBuffer& image, const HeaderOffsets& offsets,
                                               const OptionalHeader& header, DigestAlgorithm algorithm) {
    const std::vector<FileRange> ranges = authenticode_ranges(image, offsets, header);
    Digest digest(algorithm);
    const std::span<const std::uint8_t> whole(image.bytes(0, image.size()), static_cast<std::size_t>(image.size()));
    update_with_ranges(digest, ranges, 0, whole);
    return digest.finish();
}

std::vector<std::vector<unsigned char>> authenticode_digests(const ImageBuffer& image, const HeaderOffsets& offsets,
                                                             const OptionalHeader& header,
                                                             std::span<const DigestAlgorithm> algorithms) {
    const std::vector<FileRange> ranges = authenticode_ranges(image, offsets, header);
    std::vector<Digest> digests;
    digests.reserve(algorithms.size());
    for (const DigestAlgorithm algorithm : algorithms) digests.emplace_back(algorithm);
    std::vector<PieceJob> jobs;
    jobs.reserve(digests.size());
    // Each job holds a reference to its digest, so the vector is filled before the first job is
    // made and must not grow afterwards.
    for (Digest& digest : digests) {
        jobs.emplace_back([&ranges, &digest](std::uint64_t offset, std::span<const std::uint8_t> piece) {
            update_with_ranges(digest, ranges, offset, piece);
        });
    }
    read_in_pieces(image, jobs);
    std::vector<std::vector<unsigned char>> results;
    results.reserve(digests.size());
    for (Digest& digest : digests) results.push_back(digest.finish());
    return results;
}

}  // namespace quillon
