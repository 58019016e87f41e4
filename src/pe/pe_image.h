// The parsed image: its headers and section table, decoded once per report,
// and the address map through which its directories are read. It is built
// in steps, so that a report shows each header before the next is read and a
// header that fails stops the report after the blocks before it.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_buffer.h"
#include "image/rva_map.h"
#include "pe/directory.h"
#include "pe/headers.h"
#include "pe/sections.h"

namespace quillon {

class PeImage {
public:
    explicit PeImage(const ImageBuffer& file, RvaMap::Strategy mapping = RvaMap::Strategy::Automatic)
        : file_(file), mapping_(mapping) {}
    PeImage(const PeImage&) = delete;
    PeImage& operator=(const PeImage&) = delete;

    // The steps, in this order; each throws the RunFailure of its header.
    void load_dos_header();
    void load_file_header();  // after "PE\0\0" is found at e_lfanew
    void load_optional_header();
    void load_section_table();
    // The address map; before any directory is read.
    void map_sections();

    const ImageBuffer& file() const { return file_; }
    const DosHeader& dos_header() const { return dos_header_; }
    const HeaderOffsets& offsets() const { return offsets_; }
    const FileHeader& file_header() const { return file_header_; }
    const OptionalHeader& optional_header() const { return optional_header_; }
    const SectionTable& sections() const { return sections_; }
    bool is_pe32_plus() const { return optional_header_.is_pe32_plus; }

    // The map exists from map_sections() on: a summary never builds it.
    bool mapped() const { return map_.has_value(); }
    const RvaMap& map() const { return *map_; }

    // Data directory `index` as the optional header holds it.
    const DataDirectoryEntry& directory_entry(unsigned index) const { return optional_header_.DataDirectory[index]; }
    // Where the directory whose VirtualAddress is an RVA lies: absent, in no
    // section, or at a file offset.
    DirectoryLocation directory(unsigned index) const {
        return locate_directory(map(), directory_entry(index).VirtualAddress);
    }

private:
    const ImageBuffer& file_;
    RvaMap::Strategy mapping_;
    DosHeader dos_header_;
    HeaderOffsets offsets_;
    FileHeader file_header_;
    OptionalHeader optional_header_;
    SectionTable sections_;
    std::optional<RvaMap> map_;
};

}  // namespace quillon
