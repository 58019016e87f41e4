#include "image/byte_order.h"
#include "image/pe_format.h"
#include "report/stages.h"

namespace quillon {

const char* subsystem_name(std::uint16_t subsystem) {
    switch (subsystem) {
        case 1: return "Native (kernel)";
        case 2: return "Windows GUI";
        case 3: return "Windows CUI (console)";
        case 10: return "EFI application";
        default: return "unknown";
    }
}

namespace {

struct OptionalHeaderFields {
    std::uint64_t ImageBase = 0;
    std::uint32_t export_rva = 0;
    std::uint32_t import_rva = 0;
};

template <typename Layout>
OptionalHeaderFields read_layout(const std::uint8_t* header) {
    OptionalHeaderFields fields;
    if constexpr (Layout::size == pe::IMAGE_OPTIONAL_HEADER64::size) {
        fields.ImageBase = load_u64(header + Layout::ImageBase);
    } else {
        fields.ImageBase = load_u32(header + Layout::ImageBase);
    }
    const std::uint8_t* directories = header + Layout::DataDirectory;
    fields.export_rva =
        load_u32(directories + pe::IMAGE_DIRECTORY_ENTRY_EXPORT * pe::data_directory_entry_size);
    fields.import_rva =
        load_u32(directories + pe::IMAGE_DIRECTORY_ENTRY_IMPORT * pe::data_directory_entry_size);
    return fields;
}

}  // namespace

OptionalHeaderInfo print_optional_header(const ImageBuffer& image, std::uint32_t e_lfanew, TextSink& out) {
    const std::uint64_t offset = std::uint64_t{e_lfanew} + pe::optional_header_offset;
    const std::uint16_t magic = load_u16(image.view<pe::OptionalHeaderMagic>(offset));
    // Only 0x20b selects PE32+; every other Magic is read as PE32.
    const bool is_pe32_plus = magic == pe::IMAGE_NT_OPTIONAL_HDR64_MAGIC;

    const std::uint8_t* header = nullptr;
    OptionalHeaderFields fields;
    if (is_pe32_plus) {
        header = image.view<pe::IMAGE_OPTIONAL_HEADER64>(offset);
        fields = read_layout<pe::IMAGE_OPTIONAL_HEADER64>(header);
    } else {
        header = image.view<pe::IMAGE_OPTIONAL_HEADER32>(offset);
        fields = read_layout<pe::IMAGE_OPTIONAL_HEADER32>(header);
    }
    using Common = pe::OptionalHeaderCommon;
    const std::uint16_t subsystem = load_u16(header + Common::Subsystem);

    const auto field = [&out](std::string_view label, std::uint64_t value, int digits) {
        out.text(label).begin(Style::Number).hex(value, digits).end().end_line();
    };
    out.styled(Style::Heading, "Optional header").end_line();
    field("  entry point    : ", load_u32(header + Common::AddressOfEntryPoint), 8);
    field("  image base     : ", fields.ImageBase, 16);
    field("  section align  : ", load_u32(header + Common::SectionAlignment), 8);
    field("  file align     : ", load_u32(header + Common::FileAlignment), 8);
    out.text("  subsystem      : ").styled(Style::Decoded, subsystem_name(subsystem)).text(" (")
        .begin(Style::Number).decimal(subsystem).end().text(")").end_line();
    field("  dll chars      : ", load_u16(header + Common::DllCharacteristics), 4);
    field("  size of image  : ", load_u32(header + Common::SizeOfImage), 8);
    field("  size of headers: ", load_u32(header + Common::SizeOfHeaders), 8);

    return OptionalHeaderInfo{is_pe32_plus, fields.export_rva, fields.import_rva};
}

}  // namespace quillon
