/*
 * Reports the load configuration directory of a PE image, in one overload as aligned text and in
 * the other as JSON. Each finds the directory, goes on only when the heading or location helper
 * returns true, decodes the structure at its file offset and walks the decoded values in order.
 * The same decoded config then goes to hybrid_metadata and dynamic_relocations, so their output
 * follows the fields.
 */
#include "report/blocks.h"

#include "image/pe_format.h"
#include "pe/directory.h"
#include "pe/load_config.h"
#include "report/blocks/hybrid_metadata.h"
#include "report/directory_heading.h"
#include "report/format_names.h"

namespace quillon {

void load_config(const PeImage& image, TextSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    if (!print_directory_heading(out, "Load configuration", where)) return;
    const LoadConfig config = decode_load_config(file, where.offset, header.is_pe32_plus);
    // Pads a name to 40 columns so that the colons line up: "Size" gets 36 spaces. A longer name
    // is printed whole, and the size test keeps the unsigned subtraction from wrapping round.
    const auto label = [&out](std::string_view name) {
        out.text("  ").text(name);
        if (name.size() < 40) out.text(std::string(40 - name.size(), ' '));
        out.text(": ");
    };
    label("Size");
    out.begin(Style::Number)
        .hex(config.Size, 8)
        .end()
        .text(" (")
        .decimal(config.values.size())
        .text(" fields fit in it and in the file)")
        .end_line();
    for (const LoadConfigValue& v : config.values) {
        label(v.field->name);
        // The width is in bytes and depends on the image format; each byte takes two hex digits,
        // so a width of 8 prints 16.
        const int width = header.is_pe32_plus ? v.field->width64 : v.field->width32;
        out.begin(Style::Number).hex(v.value, 2 * width).end();
        if (std::string_view(v.field->name) == "GuardFlags") {
            const std::vector<std::string> names = guard_flags_names(static_cast<std::uint32_t>(v.value));
            if (!names.empty()) out.text(" (").styled(Style::Decoded, joined(names)).text(")");
        } else if (std::string_view(v.field->name) == "TimeDateStamp") {
            out.text(" (").styled(Style::Decoded, timestamp_text(static_cast<std::uint32_t>(v.value))).text(")");
        }
        out.end_line();
    }
    hybrid_metadata(image, config, out);
    dynamic_relocations(image, config, out);
}

void load_config(const PeImage& image, JsonSink& out) {
    const ImageBuffer& file = image.file();
    const OptionalHeader& header = image.optional_header();
    const DirectoryLocation where = image.directory(pe::IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    out.key("load_config").begin_object();
    if (write_directory_location(out, where)) {
        const LoadConfig config = decode_load_config(file, where.offset, header.is_pe32_plus);
        out.key("Size").uint(config.Size);
        out.key("fields").begin_object();
        for (const LoadConfigValue& v : config.values) {
            out.key(v.field->name);
            // Pointer fields go out through hex64 and the rest as plain numbers, so a reader must
            // expect both forms in "fields".
            if (v.field->pointer) {
                out.hex64(v.value);
            } else {
                out.uint(v.value);
            }
            if (std::string_view(v.field->name) == "GuardFlags") {
                out.key("GuardFlags_names").texts(guard_flags_names(static_cast<std::uint32_t>(v.value)));
            }
        }
        out.end_object();
        // Both write into the "load_config" object, which must still be open here.
        hybrid_metadata(image, config, out);
        dynamic_relocations(image, config, out);
    }
    out.end_object();
}

}  // namespace quillon
