// The whole file read once by several jobs at a time (the --hashes digests,
// the signatures' Authenticode digests): in pieces, the jobs side by side on
// the cores, each piece's pages handed back to the system once every job has
// read it, so that a mapped file of any size holds a few pieces of memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "image/image_buffer.h"

namespace quillon {

inline constexpr std::uint64_t file_piece_size = std::uint64_t{1} << 20;

// How many pieces a job may run ahead of the one furthest behind: enough
// for a cheap job to go on while a costly one catches up, few enough that
// the pieces between are still in memory.
inline constexpr std::uint64_t file_pieces_ahead = 4;

// Below this size starting threads costs more than they save.
inline constexpr std::uint64_t threaded_file_size = 4 * file_piece_size;

// One job: fed each piece of the file in order, with its offset.
using PieceJob = std::function<void(std::uint64_t offset, std::span<const std::uint8_t> piece)>;

// Feeds every job the whole file; the first job's exception (in the order
// given) is thrown again once all have stopped. The file is viewed once,
// whole. List the costliest jobs first: they are the first taken.
void read_in_pieces(const ImageBuffer& image, std::span<const PieceJob> jobs);

}  // namespace quillon
