#include "pe/file_hashes.h"

#include <algorithm>
#include <functional>

#include "crypto/digest.h"
#include "image/concurrent_jobs.h"
#include "image/pe_format.h"
#include "pe/authenticode.h"
#include "pe/byte_counts.h"
#include "pe/overlay.h"

namespace quillon {
namespace {

struct FileByte {
    static constexpr std::uint64_t size = 1;
};

// The file is read in pieces of this size: every job reads each piece while
// it is in the cache.
constexpr std::uint64_t piece_size = std::uint64_t{1} << 20;

// Below this size starting the threads costs more than they save.
constexpr std::uint64_t threaded_size = 4 * piece_size;

template <typename Visit>
void walk(const ImageBuffer& image, std::uint64_t offset, std::uint64_t size, Visit visit) {
    if (size == 0) return;  // also at an offset past the end of the file
    const std::uint8_t* bytes = image.view<FileByte>(offset, size);
    for (std::uint64_t at = 0; at < size; at += piece_size) {
        const std::uint64_t length = std::min(piece_size, size - at);
        visit(offset + at, std::span<const std::uint8_t>(bytes + at, static_cast<std::size_t>(length)));
    }
}

}  // namespace

std::uint64_t section_hash_bound(std::uint64_t file_size) {
    return file_size > UINT64_MAX / 2 ? UINT64_MAX : 2 * file_size;
}

FileFingerprints compute_fingerprints(const ImageBuffer& image, const HeaderOffsets& offsets,
                                      const OptionalHeader& header, const SectionTable& sections) {
    FileFingerprints result;
    const std::uint64_t size = image.size();
    const std::vector<FileRange> signed_ranges = authenticode_ranges(image, offsets, header);
    const Overlay overlay = locate_overlay(size, header, sections);
    const DataDirectoryEntry& certificates = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    const bool signed_image = certificates.VirtualAddress != 0 && certificates.Size != 0;
    result.overlay_offset = overlay.offset;
    result.overlay_size = overlay.size;

    // Each section's raw data, cut at the end of the file. The list is as
    // long as the section table, which lies in the file.
    result.sections.resize(sections.count);
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        const Section section = sections.at(i);
        SectionFingerprint& fingerprint = result.sections[i];
        fingerprint.offset = section.PointerToRawData;
        const std::uint64_t end = std::min<std::uint64_t>(size, std::uint64_t{section.PointerToRawData} + section.SizeOfRawData);
        fingerprint.size = end > fingerprint.offset ? end - fingerprint.offset : 0;
    }

    // The file in pieces, each digest job on its own thread, all in step:
    // MD5, the slowest, alone; the others in pairs.
    const auto piece_of = [&](std::uint64_t index) {
        const std::uint64_t at = index * piece_size;
        const std::uint64_t length = std::min(piece_size, size - at);
        return std::span<const std::uint8_t>(image.view<FileByte>(at, length), static_cast<std::size_t>(length));
    };
    Digest md5(DigestAlgorithm::md5);
    Digest sha256(DigestAlgorithm::sha256);
    Digest signed_sha256(DigestAlgorithm::sha256);
    Digest sha1(DigestAlgorithm::sha1);
    std::optional<Digest> signed_sha1;
    if (signed_image) signed_sha1.emplace(DigestAlgorithm::sha1);
    ChecksumSum checksum(checksum_field_offset(offsets));
    ByteCounts overlay_counts;
    const std::function<void(std::uint64_t)> file_jobs[] = {
        [&](std::uint64_t index) { md5.update(piece_of(index)); },
        [&](std::uint64_t index) {
            const std::span<const std::uint8_t> piece = piece_of(index);
            sha256.update(piece);
            update_with_ranges(signed_sha256, signed_ranges, index * piece_size, piece);
        },
        [&](std::uint64_t index) {
            const std::uint64_t at = index * piece_size;
            const std::span<const std::uint8_t> piece = piece_of(index);
            sha1.update(piece);
            if (signed_sha1) update_with_ranges(*signed_sha1, signed_ranges, at, piece);
            checksum.update(at, piece);
            // The overlay's part of the piece.
            const std::uint64_t from = std::max(at, overlay.offset);
            const std::uint64_t to = std::min(at + piece.size(), overlay.offset + overlay.size);
            if (from < to) overlay_counts.add(piece.subspan(from - at, to - from));
        },
    };
    const std::uint64_t pieces = size / piece_size + (size % piece_size != 0);
    const bool threaded = size >= threaded_size;

    // The sections' raw data in table order, beside them: sections may
    // overlap and come in any order, so this is a second read of their bytes.
    const std::function<void()> jobs[] = {
        [&] {
            // Each piece's pages go back to the system once every job has
            // read them: memory stays flat however large the file.
            run_in_step(
                pieces, file_jobs, [&](std::uint64_t index) { image.release_pages(index * piece_size, piece_size); },
                threaded);
        },
        [&] {
            std::uint64_t left = section_hash_bound(size);
            for (SectionFingerprint& fingerprint : result.sections) {
                if (fingerprint.size > left) break;
                left -= fingerprint.size;
                ByteCounts counts;
                Digest section_md5(DigestAlgorithm::md5);
                walk(image, fingerprint.offset, fingerprint.size, [&](std::uint64_t at, std::span<const std::uint8_t> piece) {
                    counts.add(piece);
                    section_md5.update(piece);
                    image.release_pages(at, piece.size());
                });
                fingerprint.md5 = section_md5.finish();
                fingerprint.entropy = counts.entropy();
            }
        },
    };
    run_jobs(jobs, threaded);
    result.md5 = md5.finish();
    result.sha256 = sha256.finish();
    result.authenticode_sha256 = signed_sha256.finish();
    result.sha1 = sha1.finish();
    if (signed_sha1) result.authenticode_sha1 = signed_sha1->finish();
    result.checksum = checksum.finish(size);
    result.overlay_entropy = overlay_counts.entropy();
    return result;
}

}  // namespace quillon
