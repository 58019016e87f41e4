/*
 * Writes the exception directory's location, size and number of function entries, once as text and
 * once as JSON. Both overloads divide the directory's size by the entry size that the file
 * header's machine gives. The text form stops when the heading helper returns false, while the
 * JSON form still closes its object and writes null for a count it can't give.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/directory.h"
#include "report/directory_heading.h"

namespace quillon {
namespace {

// RUNTIME_FUNCTION entries are 12 bytes for x64 and 8 for ARM64 (and
// ARM64EC, ARM64X); other machines have other layouts, not counted here.
std::uint32_t runtime_function_size(std::uint16_t machine) {
    switch (machine) {
        case 0x8664: return 12;
        case 0xaa64:
        case 0xa641:
        case 0xa64e: return 8;
        default: return 0;
    }
}

}  // namespace

void exception_directory(const PeImage& image, TextSink& out) {
    const FileHeader& file_header = image.file_header();
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (!print_directory_heading(out, "Exception directory", image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXCEPTION)))
        return;
    // A size of 0 marks a machine whose entries are not counted, and the test also keeps the
    // division from dividing by zero.
    if (const std::uint32_t size = runtime_function_size(file_header.Machine)) {
        out.text("  ").decimal(entry.Size / size).text(" function entries of ").decimal(size).text(" bytes").end_line();
    } else {
        out.text("  ").hex(entry.Size, 8).text(" bytes (entries not counted for this machine)").end_line();
    }
}

void exception_directory(const PeImage& image, JsonSink& out) {
    const FileHeader& file_header = image.file_header();
    const DataDirectoryEntry& entry = image.directory_entry(pe::IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    out.key("exception_directory").begin_object();
    write_directory_location(out, where);
    out.key("size").uint(entry.Size);
    const std::uint32_t size = runtime_function_size(file_header.Machine);
    out.key("function_entries");
    if (size != 0 && where.place == DirectoryLocation::Place::At) {
        // Whole entries only: 50 bytes at 12 each give 4.
        out.uint(entry.Size / size);
    } else {
        out.null();
    }
    out.end_object();
}

}  // namespace quillon
