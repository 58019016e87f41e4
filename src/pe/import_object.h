// A short import object: one import of an import library, a 20-byte header
// and the names after it.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/image_buffer.h"

namespace quillon {

struct ImportObject {
    std::uint16_t Version = 0;
    std::uint16_t Machine = 0;
    std::uint32_t TimeDateStamp = 0;
    std::uint32_t SizeOfData = 0;
    std::uint16_t OrdinalOrHint = 0;
    std::uint8_t Type = 0;      // IMPORT_OBJECT_CODE, _DATA, _CONST
    std::uint8_t NameType = 0;  // IMPORT_OBJECT_ORDINAL, _NAME, _NAME_NO_PREFIX, ...
    // The names, each read no further than the data the header counts and
    // the file holds: the symbol, the DLL, and for NameType EXPORTAS the
    // name the DLL exports.
    std::string_view symbol;
    std::string_view dll;
    std::string_view export_name;
    bool data_cut = false;  // SizeOfData runs past the end of the file
};

ImportObject read_import_object(const ImageBuffer& file);

// The name the DLL exports the symbol under, as the linker derives it from
// the name type; empty for an ordinal import.
std::string import_name(const ImportObject& import);

const char* import_type_name(std::uint8_t type);
const char* import_name_type_name(std::uint8_t name_type);

}  // namespace quillon
