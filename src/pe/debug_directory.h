// The debug directory: IMAGE_DEBUG_DIRECTORY entries, as many as the
// directory's Size holds, and the CodeView record (RSDS or NB10) that names
// the build's PDB.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image_buffer.h"

namespace quillon {

struct DebugEntry {
    std::uint32_t Characteristics = 0;
    std::uint32_t TimeDateStamp = 0;
    std::uint16_t MajorVersion = 0;
    std::uint16_t MinorVersion = 0;
    std::uint32_t Type = 0;
    std::uint32_t SizeOfData = 0;
    std::uint32_t AddressOfRawData = 0;
    std::uint32_t PointerToRawData = 0;
};

inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_CODEVIEW = 2;

// The name of a debug entry's Type; nothing for an undocumented one.
const char* debug_type_name(std::uint32_t type);

class DebugDirectoryCursor {
public:
    // Size / 28 entries at `offset`, each read when next() reaches it.
    DebugDirectoryCursor(const ImageBuffer& image, std::uint64_t offset, std::uint32_t size)
        : image_(image), offset_(offset), left_(size / 28) {}
    std::optional<DebugEntry> next();

private:
    const ImageBuffer& image_;
    std::uint64_t offset_;
    std::uint32_t left_;
};

struct CodeViewRecord {
    std::string_view signature;           // "RSDS" (PDB 7.0) or "NB10" (PDB 2.0)
    std::array<std::uint8_t, 16> guid{};  // RSDS: as stored
    std::uint32_t nb10_signature = 0;     // NB10: a time stamp
    std::uint32_t Age = 0;
    std::string_view PdbFileName;
};

// The CodeView record at the entry's PointerToRawData, when it is one and its
// fixed part lies inside the file and the entry's SizeOfData.
std::optional<CodeViewRecord> decode_codeview(const ImageBuffer& image, const DebugEntry& entry);

inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_VC_FEATURE = 12;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_REPRO = 16;
inline constexpr std::uint32_t IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20;

// The entries whose data is a few fixed fields, each decoded when the
// entry's SizeOfData holds it and it lies in the file.
struct VcFeatureCounts {
    std::uint32_t pre_vc11 = 0;  // objects built before VC++ 11.00
    std::uint32_t c_cpp = 0;
    std::uint32_t gs = 0;       // built with /GS
    std::uint32_t sdl = 0;      // built with /sdl
    std::uint32_t guard_n = 0;  // built with /guard:N
};
struct DebugPayload {
    // REPRO: the hash of the build's inputs (a 32-bit length, then the
    // bytes); empty data means the time stamp itself is that hash.
    std::optional<std::string_view> repro_hash;
    std::optional<std::uint32_t> ex_dll_characteristics;
    std::optional<VcFeatureCounts> vc_feature;
};
DebugPayload decode_debug_payload(const ImageBuffer& image, const DebugEntry& entry);

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, its first three fields little-endian.
std::string guid_text(const std::array<std::uint8_t, 16>& guid);

// What a symbol server files the PDB under: the GUID's 32 hex digits, upper
// case, then the age in hex.
std::string symbol_server_key(const CodeViewRecord& record);

}  // namespace quillon
