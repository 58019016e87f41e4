#include "image/image_buffer.h"

#include <cstring>
#include <new>

namespace quillon {

ImageBuffer ImageBuffer::copy_of(const void* bytes, std::uint64_t size) {
    if (size == 0) return ImageBuffer();
    auto* copy = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, bytes, static_cast<std::size_t>(size));
    return ImageBuffer(copy, size);
}

std::string read_cstring(const ImageBuffer& image, std::uint64_t offset) {
    return std::string(cstring_at(image, offset));
}

std::string_view cstring_at(const ImageBuffer& image, std::uint64_t offset) {
    if (offset >= image.size()) return std::string_view();
    const auto* start = image.data() + offset;
    const auto room = static_cast<std::size_t>(image.size() - offset);
    const void* nul = std::memchr(start, 0, room);
    const auto length =
        nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start) : room;
    return std::string_view(reinterpret_cast<const char*>(start), length);
}

void fail_unless_intact(FileState state) {
    switch (state) {
        case FileState::Intact: return;
        case FileState::Truncated: fail(Failure::Truncated);
        case FileState::ReadFault: fail(Failure::CannotRead);
        case FileState::Changed: fail(Failure::Changed);
    }
}

}  // namespace quillon
