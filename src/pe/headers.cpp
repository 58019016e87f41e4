/*
 * Turns the raw headers of a PE image into plain structs, in the order their positions become
 * known. The DOS header yields e_lfanew, header_offsets adds fixed distances to it, and the
 * signature, file header and optional header are then read at those offsets. Only the DOS magic
 * and the PE signature are compared with an expected value; other fields are passed on as stored,
 * so their users must judge them. The decoders share no state, and those after the signature do
 * not check it themselves: a caller runs check_pe_signature first.
 */
#include "pe/headers.h"

#include <iterator>
#include <type_traits>

#include "image/pe_format.h"

namespace quillon {

// Never null: an index of 16 or more gets the same "reserved" as slot 15, so the name alone does
// not identify a slot.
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
    dos.e_magic = load<Layout::e_magic>(record);
    // Tested before the other fields are loaded but after the view of the whole record, so a file
    // too short for a DOS header fails in view, not with BadDosMagic.
    if (dos.e_magic != pe::IMAGE_DOS_SIGNATURE) fail(Failure::BadDosMagic);
    dos.e_cblp = load<Layout::e_cblp>(record);
    dos.e_cp = load<Layout::e_cp>(record);
    dos.e_crlc = load<Layout::e_crlc>(record);
    dos.e_cparhdr = load<Layout::e_cparhdr>(record);
    dos.e_minalloc = load<Layout::e_minalloc>(record);
    dos.e_maxalloc = load<Layout::e_maxalloc>(record);
    dos.e_ss = load<Layout::e_ss>(record);
    dos.e_sp = load<Layout::e_sp>(record);
    dos.e_csum = load<Layout::e_csum>(record);
    dos.e_ip = load<Layout::e_ip>(record);
    dos.e_cs = load<Layout::e_cs>(record);
    dos.e_lfarlc = load<Layout::e_lfarlc>(record);
    dos.e_ovno = load<Layout::e_ovno>(record);
    const std::uint8_t* reserved = field_at<Layout::e_res>(record);
    // The pointer counts bytes, so the index is scaled by hand: e_res[3] is read 6 bytes past the
    // start of the array.
    for (std::size_t i = 0; i < dos.e_res.size(); ++i) dos.e_res[i] = load_u16(reserved + 2 * i);
    dos.e_oemid = load<Layout::e_oemid>(record);
    dos.e_oeminfo = load<Layout::e_oeminfo>(record);
    const std::uint8_t* reserved2 = field_at<Layout::e_res2>(record);
    for (std::size_t i = 0; i < dos.e_res2.size(); ++i) dos.e_res2[i] = load_u16(reserved2 + 2 * i);
    dos.e_lfanew = load<Layout::e_lfanew>(record);
    return dos;
}

HeaderOffsets header_offsets(const DosHeader& dos) {
    HeaderOffsets offsets;
    // Widened to 64 bits before anything is added, so a huge e_lfanew cannot wrap: 0xffffffff puts
    // the file header at 0x100000003, not at 3. For an e_lfanew of 0x80 the file header is at 0x84
    // and the optional header at 0x98. Nothing is checked against the file here; the view at each
    // offset does that.
    offsets.signature = dos.e_lfanew;
    offsets.file_header = offsets.signature + pe::file_header_offset;
    offsets.optional_header = offsets.signature + pe::optional_header_offset;
    return offsets;
}

void check_pe_signature(const ImageBuffer& image, const HeaderOffsets& offsets) {
    using Layout = pe::PeSignature;
    // An e_lfanew that points past the end of the file fails in view, before the comparison, and
    // so with a different failure from MissingPeSignature.
    if (load<Layout::Signature>(image.view<Layout>(offsets.signature)) != pe::IMAGE_NT_SIGNATURE) {
        fail(Failure::MissingPeSignature);
    }
}

bool has_pe_signature(const ImageBuffer& image) {
    try {
        // Runs the same two checks a full decode relies on, so both agree on what counts as a PE
        // image. Any RunFailure, whether from a short file, a wrong magic or a missing signature,
        // becomes a plain false.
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
    header.Machine = load<Layout::Machine>(record);
    header.NumberOfSections = load<Layout::NumberOfSections>(record);
    header.TimeDateStamp = load<Layout::TimeDateStamp>(record);
    header.PointerToSymbolTable = load<Layout::PointerToSymbolTable>(record);
    header.NumberOfSymbols = load<Layout::NumberOfSymbols>(record);
    header.SizeOfOptionalHeader = load<Layout::SizeOfOptionalHeader>(record);
    header.Characteristics = load<Layout::Characteristics>(record);
    return header;
}

namespace {

// Every field read through the layout the Magic chose: the five whose width
// differs come out 32 or 64 bits wide as the layout has them.
template <typename Layout>
void decode_layout(const std::uint8_t* record, OptionalHeader& header) {
    header.MajorLinkerVersion = load<typename Layout::MajorLinkerVersion>(record);
    header.MinorLinkerVersion = load<typename Layout::MinorLinkerVersion>(record);
    header.SizeOfCode = load<typename Layout::SizeOfCode>(record);
    header.SizeOfInitializedData = load<typename Layout::SizeOfInitializedData>(record);
    header.SizeOfUninitializedData = load<typename Layout::SizeOfUninitializedData>(record);
    header.AddressOfEntryPoint = load<typename Layout::AddressOfEntryPoint>(record);
    header.BaseOfCode = load<typename Layout::BaseOfCode>(record);
    // Has to be `if constexpr`: the 64-bit layout has no BaseOfData to name, so an ordinary `if`
    // would not compile. For PE32+ the field keeps its initial 0.
    if constexpr (std::is_same_v<Layout, pe::IMAGE_OPTIONAL_HEADER32>) {
        header.BaseOfData = load<typename Layout::BaseOfData>(record);
    }
    // PE32+ stores one 64-bit ImageBase in the eight bytes where PE32 has BaseOfData and a 32-bit
    // ImageBase, so both layouts meet again at SectionAlignment.
    header.ImageBase = load<typename Layout::ImageBase>(record);
    header.SectionAlignment = load<typename Layout::SectionAlignment>(record);
    header.FileAlignment = load<typename Layout::FileAlignment>(record);
    header.MajorOperatingSystemVersion = load<typename Layout::MajorOperatingSystemVersion>(record);
    header.MinorOperatingSystemVersion = load<typename Layout::MinorOperatingSystemVersion>(record);
    header.MajorImageVersion = load<typename Layout::MajorImageVersion>(record);
    header.MinorImageVersion = load<typename Layout::MinorImageVersion>(record);
    header.MajorSubsystemVersion = load<typename Layout::MajorSubsystemVersion>(record);
    header.MinorSubsystemVersion = load<typename Layout::MinorSubsystemVersion>(record);
    header.Win32VersionValue = load<typename Layout::Win32VersionValue>(record);
    header.SizeOfImage = load<typename Layout::SizeOfImage>(record);
    header.SizeOfHeaders = load<typename Layout::SizeOfHeaders>(record);
    header.CheckSum = load<typename Layout::CheckSum>(record);
    header.Subsystem = load<typename Layout::Subsystem>(record);
    header.DllCharacteristics = load<typename Layout::DllCharacteristics>(record);
    header.SizeOfStackReserve = load<typename Layout::SizeOfStackReserve>(record);
    header.SizeOfStackCommit = load<typename Layout::SizeOfStackCommit>(record);
    header.SizeOfHeapReserve = load<typename Layout::SizeOfHeapReserve>(record);
    header.SizeOfHeapCommit = load<typename Layout::SizeOfHeapCommit>(record);
    header.LoaderFlags = load<typename Layout::LoaderFlags>(record);
    header.NumberOfRvaAndSizes = load<typename Layout::NumberOfRvaAndSizes>(record);
    using Entry = pe::IMAGE_DATA_DIRECTORY;
    // The start must come from the layout: the four stack and heap sizes before it are 8 bytes
    // each in PE32+ and 4 in PE32, which moves the directories 16 bytes further on.
    const std::uint8_t* directories = field_at<typename Layout::DataDirectory>(record);
    // Bounded by the layout's own slot count, so a huge NumberOfRvaAndSizes cannot carry the loop
    // past the viewed record. The import entry, slot 1, is read 8 bytes in.
    for (unsigned i = 0; i < pe::data_directory_slots; ++i) {
        const std::uint8_t* entry = directories + i * Entry::size;
        header.DataDirectory[i] = {load<Entry::VirtualAddress>(entry), load<Entry::Size>(entry)};
    }
}

}  // namespace

OptionalHeader decode_optional_header(const ImageBuffer& image, const HeaderOffsets& offsets) {
    OptionalHeader header;
    using Magic = pe::OptionalHeaderMagic;
    // Magic is viewed on its own first, because the length of the full record is not known until
    // it is read.
    header.Magic = load<Magic::Magic>(image.view<Magic>(offsets.optional_header));
    header.is_pe32_plus = header.Magic == pe::IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    if (header.is_pe32_plus) {
        // A second view covers the whole chosen layout, 240 bytes here against 224 for PE32. The
        // length comes from the layout and not from SizeOfOptionalHeader, so a file that ends
        // inside it fails even if the header declares a shorter one.
        decode_layout<pe::IMAGE_OPTIONAL_HEADER64>(image.view<pe::IMAGE_OPTIONAL_HEADER64>(offsets.optional_header),
                                                   header);
    } else {
        decode_layout<pe::IMAGE_OPTIONAL_HEADER32>(image.view<pe::IMAGE_OPTIONAL_HEADER32>(offsets.optional_header),
                                                   header);
    }
    return header;
}

}  // namespace quillon
