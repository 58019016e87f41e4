#include "pe/debug_directory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "image/byte_order.h"

namespace quillon {
namespace {

struct IMAGE_DEBUG_DIRECTORY {
    static constexpr std::uint64_t size = 28;
    static constexpr std::uint64_t Characteristics = 0;
    static constexpr std::uint64_t TimeDateStamp = 4;
    static constexpr std::uint64_t MajorVersion = 8;
    static constexpr std::uint64_t MinorVersion = 10;
    static constexpr std::uint64_t Type = 12;
    static constexpr std::uint64_t SizeOfData = 16;
    static constexpr std::uint64_t AddressOfRawData = 20;
    static constexpr std::uint64_t PointerToRawData = 24;
};

// RSDS: signature, GUID, age, then the path; NB10: signature, offset,
// time stamp, age, then the path.
struct RsdsHeader {
    static constexpr std::uint64_t size = 24;
};
struct Nb10Header {
    static constexpr std::uint64_t size = 16;
};

}  // namespace

const char* debug_type_name(std::uint32_t type) {
    switch (type) {
        case 0: return "UNKNOWN";
        case 1: return "COFF";
        case 2: return "CODEVIEW";
        case 3: return "FPO";
        case 4: return "MISC";
        case 5: return "EXCEPTION";
        case 6: return "FIXUP";
        case 7: return "OMAP_TO_SRC";
        case 8: return "OMAP_FROM_SRC";
        case 9: return "BORLAND";
        case 10: return "RESERVED10";
        case 11: return "CLSID";
        case 12: return "VC_FEATURE";
        case 13: return "POGO";
        case 14: return "ILTCG";
        case 15: return "MPX";
        case 16: return "REPRO";
        case 17: return "EMBEDDED_PORTABLE_PDB";
        case 19: return "PDBCHECKSUM";
        case 20: return "EX_DLLCHARACTERISTICS";
        default: return nullptr;
    }
}

std::optional<DebugEntry> DebugDirectoryCursor::next() {
    if (left_ == 0) return std::nullopt;
    --left_;
    using Record = IMAGE_DEBUG_DIRECTORY;
    const std::uint8_t* record = image_.view<Record>(offset_);
    offset_ += Record::size;
    DebugEntry entry;
    entry.Characteristics = load_u32(record + Record::Characteristics);
    entry.TimeDateStamp = load_u32(record + Record::TimeDateStamp);
    entry.MajorVersion = load_u16(record + Record::MajorVersion);
    entry.MinorVersion = load_u16(record + Record::MinorVersion);
    entry.Type = load_u32(record + Record::Type);
    entry.SizeOfData = load_u32(record + Record::SizeOfData);
    entry.AddressOfRawData = load_u32(record + Record::AddressOfRawData);
    entry.PointerToRawData = load_u32(record + Record::PointerToRawData);
    return entry;
}

std::optional<CodeViewRecord> decode_codeview(const ImageBuffer& image, const DebugEntry& entry) {
    if (entry.Type != IMAGE_DEBUG_TYPE_CODEVIEW) return std::nullopt;
    const std::uint64_t at = entry.PointerToRawData;
    if (!run_fits(image.size(), at, 1, 4)) return std::nullopt;
    const std::uint8_t* signature = image.bytes(at, 4);
    CodeViewRecord record;
    std::uint64_t path = 0;
    if (std::memcmp(signature, "RSDS", 4) == 0) {
        if (entry.SizeOfData < RsdsHeader::size || !run_fits(image.size(), at, 1, RsdsHeader::size))
            return std::nullopt;
        const std::uint8_t* data = image.view<RsdsHeader>(at);
        record.signature = "RSDS";
        std::memcpy(record.guid.data(), data + 4, 16);
        record.Age = load_u32(data + 20);
        path = at + RsdsHeader::size;
    } else if (std::memcmp(signature, "NB10", 4) == 0) {
        if (entry.SizeOfData < Nb10Header::size || !run_fits(image.size(), at, 1, Nb10Header::size))
            return std::nullopt;
        const std::uint8_t* data = image.view<Nb10Header>(at);
        record.signature = "NB10";
        record.nb10_signature = load_u32(data + 8);
        record.Age = load_u32(data + 12);
        path = at + Nb10Header::size;
    } else {
        return std::nullopt;
    }
    // The path ends at its NUL, at the end of the entry's data, or at the
    // end of the file, whichever comes first: it is never scanned further.
    record.PdbFileName = image.cstring(path, at + entry.SizeOfData - path);
    return record;
}

DebugPayload decode_debug_payload(const ImageBuffer& image, const DebugEntry& entry) {
    DebugPayload payload;
    const std::uint64_t at = entry.PointerToRawData;
    // The bytes of the entry's data that lie in the file.
    const auto fits = [&](std::uint64_t size) {
        return entry.SizeOfData >= size && run_fits(image.size(), at, 1, size);
    };
    switch (entry.Type) {
        case IMAGE_DEBUG_TYPE_REPRO:
            if (fits(4)) {
                const std::uint32_t length = load_u32(image.bytes(at, 4));
                if (length <= entry.SizeOfData - 4 && fits(std::uint64_t{4} + length)) {
                    const std::uint8_t* hash = image.bytes(at + 4, length);
                    payload.repro_hash = std::string_view(reinterpret_cast<const char*>(hash), length);
                }
            }
            break;
        case IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS:
            if (fits(4)) payload.ex_dll_characteristics = load_u32(image.bytes(at, 4));
            break;
        case IMAGE_DEBUG_TYPE_VC_FEATURE:
            if (fits(20)) {
                const std::uint8_t* data = image.bytes(at, 20);
                payload.vc_feature = VcFeatureCounts{load_u32(data), load_u32(data + 4), load_u32(data + 8),
                                                     load_u32(data + 12), load_u32(data + 16)};
            }
            break;
        default: break;
    }
    return payload;
}

std::string guid_text(const std::array<std::uint8_t, 16>& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(load_u32(g.data())), unsigned{load_u16(g.data() + 4)},
                  unsigned{load_u16(g.data() + 6)}, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

std::string symbol_server_key(const CodeViewRecord& record) {
    if (record.signature == "NB10") {
        char text[24];
        std::snprintf(text, sizeof text, "%08X%X", static_cast<unsigned>(record.nb10_signature),
                      static_cast<unsigned>(record.Age));
        return text;
    }
    std::string key;
    for (const char c : guid_text(record.guid)) {
        if (c != '{' && c != '}' && c != '-') key += c;
    }
    char age[12];
    std::snprintf(age, sizeof age, "%X", static_cast<unsigned>(record.Age));
    return key + age;
}

}  // namespace quillon
