#include "pe/overlay.h"

#include <algorithm>

#include "image/pe_format.h"

namespace quillon {

Overlay locate_overlay(std::uint64_t file_size, const OptionalHeader& header, const SectionTable& sections) {
    Overlay overlay;
    // Where the loader's view of the file ends: the furthest raw data of any
    // section with raw data, or the headers when there is none.
    std::uint64_t end = header.SizeOfHeaders;
    for (std::uint32_t i = 0; i < sections.count; ++i) {
        const Section s = sections.at(i);
        if (s.SizeOfRawData == 0) continue;
        end = std::max(end, std::uint64_t{s.PointerToRawData} + s.SizeOfRawData);
    }
    overlay.offset = end;
    overlay.size = end < file_size ? file_size - end : 0;
    const DataDirectoryEntry& certificates = header.DataDirectory[pe::IMAGE_DIRECTORY_ENTRY_SECURITY];
    const std::uint64_t start = certificates.VirtualAddress;  // a file offset
    if (overlay.size != 0 && certificates.Size != 0 && start >= end && start + certificates.Size <= file_size) {
        overlay.certificate_offset = start;
        overlay.certificate_size = certificates.Size;
    }
    return overlay;
}

}  // namespace quillon
