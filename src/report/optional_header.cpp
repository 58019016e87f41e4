#include <cstdio>

#include "image/byte_order.h"
#include "image/pe_format.h"
#include "report/print_line.h"
#include "report/stages.h"
#include "report/style.h"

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

OptionalHeaderInfo print_optional_header(const ImageBuffer& image, std::uint32_t e_lfanew) {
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

    print_line("%s%s%s\n", style(BOLD), "Optional header", style(RESET));
    print_line("  entry point    : %s0x%08lx%s\n", style(CYAN),
                as_ulong(load_u32(header + Common::AddressOfEntryPoint)), style(RESET));
    print_line("  image base     : %s0x%016llx%s\n", style(CYAN),
                static_cast<unsigned long long>(fields.ImageBase), style(RESET));
    print_line("  section align  : %s0x%08lx%s\n", style(CYAN),
                as_ulong(load_u32(header + Common::SectionAlignment)), style(RESET));
    print_line("  file align     : %s0x%08lx%s\n", style(CYAN),
                as_ulong(load_u32(header + Common::FileAlignment)), style(RESET));
    print_line("  subsystem      : %s%s%s (%s%u%s)\n", style(GREEN), subsystem_name(subsystem),
                style(RESET), style(CYAN), unsigned{subsystem}, style(RESET));
    print_line("  dll chars      : %s0x%04x%s\n", style(CYAN),
                unsigned{load_u16(header + Common::DllCharacteristics)}, style(RESET));
    print_line("  size of image  : %s0x%08lx%s\n", style(CYAN),
                as_ulong(load_u32(header + Common::SizeOfImage)), style(RESET));
    print_line("  size of headers: %s0x%08lx%s\n", style(CYAN),
                as_ulong(load_u32(header + Common::SizeOfHeaders)), style(RESET));

    return OptionalHeaderInfo{is_pe32_plus, fields.export_rva, fields.import_rva};
}

}  // namespace quillon
