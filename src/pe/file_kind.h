// What kind of COFF file a run of bytes is, told by its bytes alone (never
// by the file's name): the first step towards reporting files that are not
// images. Only the headers' shapes are checked here; each kind's own reader
// decodes the rest.
#pragma once

#include <cstdint>

#include "image/image_buffer.h"

namespace quillon {

enum class FileKind {
    Image,            // "MZ": a PE image, read as it always is
    Object,           // a COFF object: a known machine and a sane file header
    BigObject,        // ANON_OBJECT_HEADER_BIGOBJ: more than 65,279 sections
    ImportObject,     // IMPORT_OBJECT_HEADER: one import of a short import library
    AnonymousObject,  // another ANON_OBJECT_HEADER (a link-time code generation object): named, not decoded
    LlvmBitcode,      // LLVM bitcode, bare or in its wrapper (an LTO object): named, not decoded
    Archive,          // "!<arch>\n": a static or import library
    Unknown,          // none of these: reported as a bad DOS magic, as before
};

// The kind of `file`; reads at most the first 56 bytes, counted.
FileKind file_kind(const ImageBuffer& file);

// Whether `machine` is one the format documents (IMAGE_FILE_MACHINE_*).
bool known_machine(std::uint16_t machine);

}  // namespace quillon
