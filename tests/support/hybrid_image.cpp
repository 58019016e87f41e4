#include "support/hybrid_image.h"

#include <iterator>

namespace testpe {

using namespace hybrid;

namespace {

constexpr std::size_t in_rdata(std::uint32_t rva) { return rva - rdata_rva; }

// IMAGE_ARM64EC_METADATA, version 2: 23 fields of 32 bits.
void put_metadata(Bytes& rdata) {
    const std::uint32_t fields[23] = {
        2,                 // Version
        code_map_rva,      // CodeMap
        3,                 // CodeMapCount
        entry_points_rva,  // CodeRangesToEntryPoints
        redirections_rva,  // RedirectionMetadata
        0x2700,            // __os_arm64x_dispatch_call_no_redirect
        0x2708,            // __os_arm64x_dispatch_ret
        0x2710,            // __os_arm64x_dispatch_call
        0x2718,            // __os_arm64x_dispatch_icall
        0x2720,            // __os_arm64x_dispatch_icall_cfg
        0x1100,            // AlternateEntryPoint
        0x2500,            // AuxiliaryIAT
        2,                 // CodeRangesToEntryPointsCount
        2,                 // RedirectionMetadataCount
        0x2728,            // GetX64InformationFunctionPointer
        0x2730,            // SetX64InformationFunctionPointer
        0,                 // ExtraRFETable
        0,                 // ExtraRFETableSize
        0x2738,            // __os_arm64x_dispatch_fptr
        0x2600,            // AuxiliaryIATCopy
        0x2540,            // AuxiliaryDelayloadIAT
        0x2640,            // AuxiliaryDelayloadIATCopy
        1,                 // HybridImageInfoBitfield
    };
    for (std::size_t i = 0; i < 23; ++i) rdata.put_u32(in_rdata(metadata_rva) + 4 * i, fields[i]);
    // Code map: StartOffset with the kind in its two low bits, then Length.
    const std::uint32_t ranges[3][2] = {{0x1000 | 0, 0x30}, {0x1030 | 1, 0x40}, {0x1080 | 2, 0x50}};
    for (std::size_t i = 0; i < 3; ++i) {
        rdata.put_u32(in_rdata(code_map_rva) + 8 * i, ranges[i][0]);
        rdata.put_u32(in_rdata(code_map_rva) + 8 * i + 4, ranges[i][1]);
    }
    // StartRva, EndRva, EntryPoint.
    const std::uint32_t entry_points[2][3] = {{0x1030, 0x1070, 0x1030}, {0x1080, 0x10d0, 0x1100}};
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 3; ++j)
            rdata.put_u32(in_rdata(entry_points_rva) + 12 * i + 4 * j, entry_points[i][j]);
    }
    // Source, Destination.
    const std::uint32_t redirections[2][2] = {{0x1030, 0x1080}, {0x1040, 0x1090}};
    for (std::size_t i = 0; i < 2; ++i) {
        rdata.put_u32(in_rdata(redirections_rva) + 8 * i, redirections[i][0]);
        rdata.put_u32(in_rdata(redirections_rva) + 8 * i + 4, redirections[i][1]);
    }
}

// The table: header (Version 1, Size 76), then an ARM64X entry (Symbol 6 in
// 64 bits, BaseRelocSize 36) and an IMPORT_CONTROL_TRANSFER one (Symbol 3,
// BaseRelocSize 16).
void put_dynamic_relocations(Bytes& rdata) {
    std::size_t at = dvrt_in_section;
    rdata.put_u32(at, 1);
    rdata.put_u32(at + 4, 76);
    at += 8;
    rdata.put_u64(at, 6);
    rdata.put_u32(at + 8, 36);
    at += 12;
    // One block for page 0: its records are offset (12 bits), type (2),
    // then size or sign and scale (2), each followed by its value's units.
    rdata.put_u32(at, 0x0000);
    rdata.put_u32(at + 4, 36);
    const std::uint16_t units[] = {
        0x5084, 0x8664,                          // VALUE, 2 bytes at 0x84 (the Machine field): 0x8664
        0x80d0,                                  // ZEROFILL, 4 bytes at 0xd0
        0xe0f0, 0x0002,                          // DELTA at 0xf0: minus, scale 8, 2 -> -0x10
        0xd100, 0x2000, 0x8000, 0x0001, 0x0000,  // VALUE, 8 bytes at 0x100: 0x0000000180002000
        0x2108, 0x0010,                          // DELTA at 0x108: plus, scale 4, 0x10 -> +0x40
        0xc110,                                  // ZEROFILL, 8 bytes at 0x110
        0x0000,                                  // padding to 4 bytes
    };
    for (std::size_t i = 0; i < std::size(units); ++i) rdata.put_u16(at + 8 + 2 * i, units[i]);
    at += 36;
    rdata.put_u64(at, 3);
    rdata.put_u32(at + 8, 16);
    at += 12;
    rdata.put_u32(at, 0x1000);
    rdata.put_u32(at + 4, 16);
    rdata.put_u32(at + 8, 0x00000010);   // offset 0x10, IAT index 0
    rdata.put_u32(at + 12, 0x00003020);  // offset 0x20, indirect call, IAT index 1
}

}  // namespace

HybridImage::HybridImage() {
    image.Machine = 0xaa64;
    image.ImageBase = image_base;
    image.Characteristics = 0x2022;  // a DLL
    image.AddressOfEntryPoint = 0x1000;
    rdata.resize(0x800);
    rdata.put_u32(in_rdata(load_config_rva), load_config_size);
    rdata.put_u64(in_rdata(load_config_rva) + chpe_pointer_field, image_base + metadata_rva);
    rdata.put_u32(in_rdata(load_config_rva) + dvrt_offset_field, dvrt_in_section);
    rdata.put_u16(in_rdata(load_config_rva) + dvrt_section_field, 2);
    put_metadata(rdata);
    put_dynamic_relocations(rdata);
    image.import_rva = idata_rva;
    image.import_size = 40;
    image.other_directories = {{10, {load_config_rva, load_config_size}}};
}

std::vector<std::uint8_t> HybridImage::build() {
    image.sections.clear();
    // ret, as ARM64 code.
    image.add_section(".text", text_rva, {0xc0, 0x03, 0x5f, 0xd6}, text_characteristics);
    image.add_section(".rdata", rdata_rva, rdata.data(), rdata_characteristics);
    // Last in the file, so that a copy cut anywhere before its end fails at
    // the imports, the first table every report reads.
    image.add_section(".idata", idata_rva,
                      import_section(idata_rva, {{"kernel32.dll", {by_name("ExitProcess")}}}, true),
                      data_characteristics);
    return image.build().data();
}

}  // namespace testpe
