/*
 * Cuts the file into pieces of file_piece_size and lets run_pieces drive the jobs by piece number,
 * which is turned here into a file offset and a span.
 */
#include "pe/file_pieces.h"

#include <algorithm>
#include <vector>

#include "image/concurrent_jobs.h"

namespace quillon {
namespace {}  // namespace

void read_in_pieces(const ImageBuffer& image, std::span<const PieceJob> jobs) {
    const std::uint64_t size = image.size();
    // No job is called for an empty file, so what a job gathers stays as it began.
    if (size == 0 || jobs.empty()) return;
    const std::uint8_t* bytes = image.bytes(0, size);
    const auto piece_of = [&](std::uint64_t index) {
        const std::uint64_t at = index * file_piece_size;
        return std::span<const std::uint8_t>(bytes + at,
                                             static_cast<std::size_t>(std::min(file_piece_size, size - at)));
    };
    std::vector<std::function<void(std::uint64_t)>> piece_jobs;
    piece_jobs.reserve(jobs.size());
    for (const PieceJob& job : jobs) {
        // Refers to the caller's job and to locals here, so it must not be kept beyond this call.
        piece_jobs.emplace_back([&](std::uint64_t index) { job(index * file_piece_size, piece_of(index)); });
    }
    // Rounded up without adding to size first, which could overflow: 2.5 MiB gives 2 + 1 pieces.
    const std::uint64_t pieces = size / file_piece_size + (size % file_piece_size != 0);
    run_pieces(
        pieces, piece_jobs, [&](std::uint64_t index) { image.release_pages(index * file_piece_size, file_piece_size); },
        file_pieces_ahead, size >= threaded_file_size);
}

}  // namespace quillon
