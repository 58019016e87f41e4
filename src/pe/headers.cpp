#include "pe/headers.h"

#include "image/byte_order.h"
#include "image/pe_format.h"

#include <iterator>

namespace quillon {

const char* data_directory_name(unsigned index) {
    static constexpr const char* names[] = {
        "export", "import",       "resource",    "exception", "certificate", "base_relocation",
        "debug",  "architecture", "global_ptr",  "tls",       "load_config", "bound_import",
        "iat",    "delay_import", "clr_runtime", "reserved",
    };
    return index < std::size(names) ? names[index] : "reserved";
}

DosHeader decode_dos_header(const ImageBuffer& image) {
    using Layout = pe::IMAGE_DOS_HEADER;
    const std::uint8_t* record = image.view<Layout>(0);
    DosHeader dos;
    dos.e_magic = load_u16(record + Layout::e_magic);
    if (dos.e_magic != pe::IMAGE_DOS_SIGNATURE) fail(Failure::BadDosMagic);
    dos.e_lfanew = load_u32(record + Layout::e_lfanew);
    return dos;
}

HeaderOffsets header_offsets(const DosHeader& dos) {
    HeaderOffsets offsets;
    offsets.signature = dos.e_lfanew;
    offsets.file_header = offsets.signature + pe::file_header_offset;
    offsets.optional_header = offsets.signature + pe::optional_header_offset;
    return offsets;
}

void check_pe_signature(const ImageBuffer& image, const HeaderOffsets& offsets) {
    if (load_u32(image.view<pe::PeSignature>(offsets.signature)) != pe::IMAGE_NT_SIGNATURE) {
        fail(Failure::MissingPeSignature);
    }
}

bool has_pe_signature(const ImageBuffer& image) {
    try {
        check_pe_signature(image, header_offsets(decode_dos_header(image)));
        return true;
    } catch (const RunFailure&) {
        return false;
    }
}

FileHeader decode_file_header(const ImageBuffer& image, const HeaderOffsets& offsets) {
    using Layout = pe::IMAGE_FILE_HEADER;
    const std::uint8_t* record = image.view<Layout>(offsets.file_header);
    FileHeader header;
    header.Machine = load_u16(record + Layout::Machine);
    header.NumberOfSections = load_u16(record + Layout::NumberOfSections);
    header.TimeDateStamp = load_u32(record + Layout::TimeDateStamp);
    header.PointerToSymbolTable = load_u32(record + Layout::PointerToSymbolTable);
    header.NumberOfSymbols = load_u32(record + Layout::NumberOfSymbols);
    header.SizeOfOptionalHeader = load_u16(record + Layout::SizeOfOptionalHeader);
    header.Characteristics = load_u16(record + Layout::Characteristics);
    return header;
}

namespace {

// A field of the width that the layout gives the stack and heap sizes.
template <typename Layout>
std::uint64_t load_size_field(const std::uint8_t* at) {
    if constexpr (Layout::size_field_width == 8) {
        return load_u64(at);
    } else {
        return load_u32(at);
    }
}

template <typename Layout>
void decode_layout(const std::uint8_t* record, OptionalHeader& header) {
    using Common = pe::OptionalHeaderCommon;
    header.MajorLinkerVersion = record[Common::MajorLinkerVersion];
    header.MinorLinkerVersion = record[Common::MinorLinkerVersion];
    header.SizeOfCode = load_u32(record + Common::SizeOfCode);
    header.SizeOfInitializedData = load_u32(record + Common::SizeOfInitializedData);
    header.SizeOfUninitializedData = load_u32(record + Common::SizeOfUninitializedData);
    header.AddressOfEntryPoint = load_u32(record + Common::AddressOfEntryPoint);
    header.BaseOfCode = load_u32(record + Common::BaseOfCode);
    if constexpr (Layout::size_field_width == 8) {
        header.ImageBase = load_u64(record + Layout::ImageBase);
    } else {
        header.BaseOfData = load_u32(record + Layout::BaseOfData);
        header.ImageBase = load_u32(record + Layout::ImageBase);
    }
    header.SectionAlignment = load_u32(record + Common::SectionAlignment);
    header.FileAlignment = load_u32(record + Common::FileAlignment);
    header.MajorOperatingSystemVersion = load_u16(record + Common::MajorOperatingSystemVersion);
    header.MinorOperatingSystemVersion = load_u16(record + Common::MinorOperatingSystemVersion);
    header.MajorImageVersion = load_u16(record + Common::MajorImageVersion);
    header.MinorImageVersion = load_u16(record + Common::MinorImageVersion);
    header.MajorSubsystemVersion = load_u16(record + Common::MajorSubsystemVersion);
    header.MinorSubsystemVersion = load_u16(record + Common::MinorSubsystemVersion);
    header.Win32VersionValue = load_u32(record + Common::Win32VersionValue);
    header.SizeOfImage = load_u32(record + Common::SizeOfImage);
    header.SizeOfHeaders = load_u32(record + Common::SizeOfHeaders);
    header.CheckSum = load_u32(record + Common::CheckSum);
    header.Subsystem = load_u16(record + Common::Subsystem);
    header.DllCharacteristics = load_u16(record + Common::DllCharacteristics);
    constexpr std::uint64_t width = Layout::size_field_width;
    const std::uint8_t* sizes = record + Common::SizeOfStackReserve;
    header.SizeOfStackReserve = load_size_field<Layout>(sizes);
    header.SizeOfStackCommit = load_size_field<Layout>(sizes + width);
    header.SizeOfHeapReserve = load_size_field<Layout>(sizes + 2 * width);
    header.SizeOfHeapCommit = load_size_field<Layout>(sizes + 3 * width);
    header.LoaderFlags = load_u32(record + Layout::LoaderFlags);
    header.NumberOfRvaAndSizes = load_u32(record + Layout::NumberOfRvaAndSizes);
    for (unsigned i = 0; i < pe::data_directory_slots; ++i) {
        const std::uint8_t* entry = record + Layout::DataDirectory + i * pe::data_directory_entry_size;
        header.DataDirectory[i] = {load_u32(entry), load_u32(entry + 4)};
    }
}

}  // namespace

OptionalHeader decode_optional_header(const ImageBuffer& image, const HeaderOffsets& offsets) {
    OptionalHeader header;
    header.Magic = load_u16(image.view<pe::OptionalHeaderMagic>(offsets.optional_header));
    header.is_pe32_plus = header.Magic == pe::IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    if (header.is_pe32_plus) {
        decode_layout<pe::IMAGE_OPTIONAL_HEADER64>(image.view<pe::IMAGE_OPTIONAL_HEADER64>(offsets.optional_header),
                                                   header);
    } else {
        decode_layout<pe::IMAGE_OPTIONAL_HEADER32>(image.view<pe::IMAGE_OPTIONAL_HEADER32>(offsets.optional_header),
                                                   header);
    }
    return header;
}

}  // namespace quillon
