/*
 * Takes a file's fingerprints with two jobs, which may run side by side when the file is large.
 * One feeds the whole file, piece by piece, to the digests, the checksum and the overlay's byte
 * counts; the other reads the sections' raw data again. The ranges they need are worked out from
 * the headers beforehand. The jobs write to separate objects, the first to local digests and
 * counters and the second to result.sections, so they need no lock. The digests are finished after
 * both jobs have ended.
 */
#include "pe/file_hashes.h"

#include <algorithm>
#include <functional>

#include "crypto/digest.h"
#include "image/concurrent_jobs.h"
#include "image/pe_format.h"
#include "pe/authenticode.h"
#include "pe/byte_counts.h"
#include "pe/file_pieces.h"
#include "pe/overlay.h"

namespace quillon {
namespace {

template <typename Visit>
void walk(const ImageBuffer& image, std::uint64_t offset, std::uint64_t size, Visit visit) {
    if (size == 0) return;  // also at an offset past the end of the file
    const std::uint8_t* bytes = image.bytes(offset, size);
    for (std::uint64_t at = 0; at < size; at += file_piece_size) {
        const std::uint64_t length = std::min(file_piece_size, size - at);
        visit(offset + at, std::span<const std::uint8_t>(bytes + at, static_cast<std::size_t>(length)));
    }
}

}  // namespace

// Saturates where doubling would overflow 64 bits.
std::uint64_t section_hash_bound(std::uint64_t file_size) {
    return file_size > UINT64_MAX / 2 ? UINT64_MAX : 2 * file_size;
}

FileFingerprints compute_fingerprints(const ImageBuffer& image, const HeaderOffsets& offsets,
                                      const OptionalHeader& header, const SectionTable& sections,
                                      std::span<const DigestAlgorithm> more_authenticode) {
    FileFingerprints result;
    const std::uint64_t size = image.size();
    const std::vector<FileRange> signed_ranges = authenticode_ranges(image, offsets, header);
    const Overlay overlay = locate_overlay(size, header, sections);
    const DataDirectoryEntry& certificates = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    // Judged by the directory entry alone; the table itself is not read for this.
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
        // Added in 64 bits, so that two large 32-bit fields cannot wrap. In a file of 0x1000
        // bytes, raw data at 0xe00 of size 0x400 end at 0x1000, which leaves 0x200 bytes.
        const std::uint64_t end =
            std::min<std::uint64_t>(size, std::uint64_t{section.PointerToRawData} + section.SizeOfRawData);
        // Without the test a section that starts past the end of the file would get a huge size
        // from the unsigned subtraction.
        fingerprint.size = end > fingerprint.offset ? end - fingerprint.offset : 0;
    }

    // The file in pieces, read once by every job, the jobs shared out over
    // the cores as each is free (read_in_pieces), the costliest listed first.
    Digest md5(DigestAlgorithm::md5);
    Digest sha256(DigestAlgorithm::sha256);
    Digest signed_sha256(DigestAlgorithm::sha256);
    Digest sha1(DigestAlgorithm::sha1);
    std::optional<Digest> signed_sha1;
    if (signed_image) signed_sha1.emplace(DigestAlgorithm::sha1);
    std::vector<std::pair<DigestAlgorithm, Digest>> signed_more;
    for (const DigestAlgorithm algorithm : more_authenticode) {
        // These two have fields of their own in the result, so they are not hashed twice. A caller
        // that asks for them finds them there and not in authenticode_more.
        const bool computed_anyway =
            algorithm == DigestAlgorithm::sha256 || (algorithm == DigestAlgorithm::sha1 && signed_image);
        // An algorithm asked for twice is computed once, at the place of its first mention.
        const bool listed = std::any_of(signed_more.begin(), signed_more.end(),
                                        [&](const auto& more) { return more.first == algorithm; });
        if (!computed_anyway && !listed) signed_more.emplace_back(algorithm, Digest(algorithm));
    }
    // The PE checksum leaves out its own field, hence the field's offset.
    ChecksumSum checksum(checksum_field_offset(offsets));
    ByteCounts overlay_counts;
    const auto whole = [](Digest& digest) {
        return [&digest](std::uint64_t, std::span<const std::uint8_t> piece) { digest.update(piece); };
    };
    const auto signed_part = [&](Digest& digest) {
        return [&digest, &signed_ranges](std::uint64_t at, std::span<const std::uint8_t> piece) {
            update_with_ranges(digest, signed_ranges, at, piece);
        };
    };
    std::vector<PieceJob> file_jobs{whole(md5)};
    // The jobs keep references to the digests inside signed_more, so the vector must not grow from
    // here on.
    for (auto& more : signed_more) file_jobs.emplace_back(signed_part(more.second));
    file_jobs.emplace_back(whole(sha256));
    file_jobs.emplace_back(signed_part(signed_sha256));
    file_jobs.emplace_back(whole(sha1));
    if (signed_sha1) file_jobs.emplace_back(signed_part(*signed_sha1));
    file_jobs.emplace_back([&](std::uint64_t at, std::span<const std::uint8_t> piece) { checksum.update(at, piece); });
    file_jobs.emplace_back([&](std::uint64_t at, std::span<const std::uint8_t> piece) {
        // The overlay's part of the piece.
        const std::uint64_t from = std::max(at, overlay.offset);
        // For a piece at 0x100000 of 0x100000 bytes and an overlay that starts at 0x180000 and
        // runs on past the piece, from is 0x180000 and to is 0x200000: the second half of the
        // piece is counted. A piece that ends before the overlay gets from above to and adds
        // nothing.
        const std::uint64_t to = std::min(at + piece.size(), overlay.offset + overlay.size);
        if (from < to) overlay_counts.add(piece.subspan(from - at, to - from));
    });

    // The sections' raw data in table order, beside them: sections may
    // overlap and come in any order, so this is a second read of their bytes.
    const std::function<void()> jobs[] = {
        [&] { read_in_pieces(image, file_jobs); },
        [&] {
            // What may still be read. In a file of 100 bytes with three sections of 80 bytes over
            // the same data, the bound is 200: the first two leave 40, and the third is not read.
            // The loop stops there, even if a later section would fit.
            std::uint64_t left = section_hash_bound(size);
            for (SectionFingerprint& fingerprint : result.sections) {
                if (fingerprint.size > left) break;
                left -= fingerprint.size;
                ByteCounts counts;
                Digest section_md5(DigestAlgorithm::md5);
                // A section of size 0 is not visited at all, yet gets values below: its MD5 is
                // that of no bytes.
                walk(image, fingerprint.offset, fingerprint.size,
                     [&](std::uint64_t at, std::span<const std::uint8_t> piece) {
                         counts.add(piece);
                         section_md5.update(piece);
                         // Handed back piece by piece, so that a large section does not keep its
                         // whole range in memory.
                         image.release_pages(at, piece.size());
                     });
                fingerprint.md5 = section_md5.finish();
                fingerprint.entropy = counts.entropy();
            }
        },
    };
    // The jobs hold references to the locals above, so nothing may be finished or read before this
    // returns. Threads are asked for from 4 MiB on, the same limit that read_in_pieces applies to
    // its own jobs.
    run_jobs(jobs, size >= threaded_file_size);
    result.md5 = md5.finish();
    result.sha256 = sha256.finish();
    result.authenticode_sha256 = signed_sha256.finish();
    result.sha1 = sha1.finish();
    if (signed_sha1) result.authenticode_sha1 = signed_sha1->finish();
    for (auto& more : signed_more) result.authenticode_more.emplace_back(more.first, more.second.finish());
    result.checksum = checksum.finish(size);
    result.overlay_entropy = overlay_counts.entropy();
    return result;
}

}  // namespace quillon
