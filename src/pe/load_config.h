// The load configuration directory: a record that grew field by field over
// the years, so only the fields that fit in its declared Size (and in the
// file) are read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_buffer.h"

namespace quillon {

struct LoadConfigField {
    const char* name;
    std::uint8_t offset32, width32;  // in IMAGE_LOAD_CONFIG_DIRECTORY32
    std::uint16_t offset64;          // in IMAGE_LOAD_CONFIG_DIRECTORY64
    std::uint8_t width64;
    bool pointer;  // as wide as an address (shown 64 bits wide in JSON)
    // The field's value in a record of each layout, read as wide as it is.
    std::uint64_t (*read32)(const std::uint8_t* record);
    std::uint64_t (*read64)(const std::uint8_t* record);
};

struct LoadConfigValue {
    const LoadConfigField* field;
    std::uint64_t value;
};

struct LoadConfig {
    std::uint32_t Size = 0;               // as declared by the record itself
    std::vector<LoadConfigValue> values;  // the fields that fit, in order
};

// The record at `offset`: its Size field, then each field that lies wholly
// inside both the declared Size and the file.
LoadConfig decode_load_config(const ImageBuffer& image, std::uint64_t offset, bool pe32_plus);

// The value of the field named `name`; nothing when the record was too
// short to hold it.
std::optional<std::uint64_t> load_config_value(const LoadConfig& config, std::string_view name);

}  // namespace quillon
