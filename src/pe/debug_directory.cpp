/*
 * Reads an image's debug directory entry by entry and decodes the data that some entry types point
 * at. DebugDirectoryCursor::next() yields a DebugEntry, whose Type, SizeOfData and
 * PointerToRawData then steer decode_codeview() and decode_debug_payload(). Both hold the fixed
 * parts to the entry's size and the file before reading them, and answer a misfit with an empty
 * result. A decoded CodeView record can go on to symbol_server_key(), which builds its text from
 * guid_text() or from the NB10 time stamp.
 */
#include "pe/debug_directory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "image/field.h"

namespace quillon {
namespace {

// DebugDirectoryCursor's constructor divides by a literal 28, which must stay equal to this
// record's size, or the entry count and the step in next() would disagree.
struct IMAGE_DEBUG_DIRECTORY : Record<28> {
    using Characteristics = Field<std::uint32_t, 0>;
    using TimeDateStamp = Field<std::uint32_t, 4>;
    using MajorVersion = Field<std::uint16_t, 8>;
    using MinorVersion = Field<std::uint16_t, 10>;
    using Type = Field<std::uint32_t, 12>;
    using SizeOfData = Field<std::uint32_t, 16>;
    using AddressOfRawData = Field<std::uint32_t, 20>;
    using PointerToRawData = Field<std::uint32_t, 24>;
    using all_fields = FieldList<Characteristics, TimeDateStamp, MajorVersion, MinorVersion, Type, SizeOfData,
                                 AddressOfRawData, PointerToRawData>;
};
static_assert(fields_tile<IMAGE_DEBUG_DIRECTORY>());

// A GUID as stored: Data1 to Data3 little-endian, Data4 as bytes.
struct Guid : Record<16> {
    using Data1 = Field<std::uint32_t, 0>;
    using Data2 = Field<std::uint16_t, 4>;
    using Data3 = Field<std::uint16_t, 6>;
    using Data4 = Field<std::uint8_t[8], 8>;
    using all_fields = FieldList<Data1, Data2, Data3, Data4>;
};
static_assert(fields_tile<Guid>());

// A CodeView record's first four bytes, read alone to choose its layout.
struct CodeViewSignature : Record<4> {
    using CvSignature = Field<std::uint8_t[4], 0>;
    using all_fields = FieldList<CvSignature>;
};
static_assert(fields_tile<CodeViewSignature>());

// RSDS: the signature, the GUID, the age, then the path.
struct RsdsHeader : Record<24> {
    using CvSignature = Field<std::uint8_t[4], 0>;
    using Signature = Field<Guid, 4>;
    using Age = Field<std::uint32_t, 20>;
    using all_fields = FieldList<CvSignature, Signature, Age>;
};
static_assert(fields_tile<RsdsHeader>());

// NB10: the signature, the offset, a time stamp, the age, then the path.
struct Nb10Header : Record<16> {
    using CvSignature = Field<std::uint8_t[4], 0>;
    using Offset = Field<std::uint32_t, 4>;
    using Signature = Field<std::uint32_t, 8>;
    using Age = Field<std::uint32_t, 12>;
    using all_fields = FieldList<CvSignature, Offset, Signature, Age>;
};
static_assert(fields_tile<Nb10Header>());

// The data of a REPRO entry: the length of the hash, then the hash.
struct ReproHeader : Record<4> {
    using Length = Field<std::uint32_t, 0>;
    using all_fields = FieldList<Length>;
};
static_assert(fields_tile<ReproHeader>());

// The data of an EX_DLLCHARACTERISTICS entry.
struct ExDllCharacteristicsData : Record<4> {
    using ExDllCharacteristics = Field<std::uint32_t, 0>;
    using all_fields = FieldList<ExDllCharacteristics>;
};
static_assert(fields_tile<ExDllCharacteristicsData>());

// The data of a VC_FEATURE entry: counts of object files.
struct VcFeatureData : Record<20> {
    using PreVC11 = Field<std::uint32_t, 0>;
    using CCpp = Field<std::uint32_t, 4>;
    using Gs = Field<std::uint32_t, 8>;
    using Sdl = Field<std::uint32_t, 12>;
    using GuardN = Field<std::uint32_t, 16>;
    using all_fields = FieldList<PreVC11, CCpp, Gs, Sdl, GuardN>;
};
static_assert(fields_tile<VcFeatureData>());

}  // namespace

// Type 0 has a name of its own, while 18 and anything above 20 give nullptr, which a caller must
// test before printing.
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

// left_ alone ends the walk: a directory Size of 60 gives 60 / 28 = 2 entries, and the last 4
// bytes are not read. The fields are passed on unchecked, so the decoders must test sizes and
// offsets themselves.
std::optional<DebugEntry> DebugDirectoryCursor::next() {
    if (left_ == 0) return std::nullopt;
    --left_;
    using Record = IMAGE_DEBUG_DIRECTORY;
    const std::uint8_t* record = image_.view<Record>(offset_);
    offset_ += Record::size;
    DebugEntry entry;
    entry.Characteristics = load<Record::Characteristics>(record);
    entry.TimeDateStamp = load<Record::TimeDateStamp>(record);
    entry.MajorVersion = load<Record::MajorVersion>(record);
    entry.MinorVersion = load<Record::MinorVersion>(record);
    entry.Type = load<Record::Type>(record);
    entry.SizeOfData = load<Record::SizeOfData>(record);
    entry.AddressOfRawData = load<Record::AddressOfRawData>(record);
    entry.PointerToRawData = load<Record::PointerToRawData>(record);
    return entry;
}

// Works in two steps, since the header's length depends on its signature: the first four bytes
// choose RSDS or NB10, then the whole fixed header is checked and read. Another entry type,
// another signature or a header that does not fit gives nullopt.
std::optional<CodeViewRecord> decode_codeview(const ImageBuffer& image, const DebugEntry& entry) {
    if (entry.Type != IMAGE_DEBUG_TYPE_CODEVIEW) return std::nullopt;
    // Held in 64 bits so that the sums below cannot wrap: 0xFFFFFFF0 plus the 24-byte header is
    // 0x100000008, where 32 bits would give 8.
    const std::uint64_t at = entry.PointerToRawData;
    using Signature = CodeViewSignature::CvSignature;
    if (!run_fits(image.size(), at, 1, CodeViewSignature::size)) return std::nullopt;
    const std::uint8_t* signature = field_at<Signature>(image.view<CodeViewSignature>(at));
    CodeViewRecord record;
    std::uint64_t path = 0;
    if (std::memcmp(signature, "RSDS", Signature::width) == 0) {
        // The SizeOfData test also keeps the path's limit from going below zero: the limit comes
        // to SizeOfData - 24, so 60 leaves at most 36 bytes of path and 24 leaves none.
        if (entry.SizeOfData < RsdsHeader::size || !run_fits(image.size(), at, 1, RsdsHeader::size))
            return std::nullopt;
        const std::uint8_t* data = image.view<RsdsHeader>(at);
        record.signature = "RSDS";
        // The memcpy below takes its length from the field, so the array must be exactly as wide.
        static_assert(RsdsHeader::Signature::width == std::tuple_size_v<decltype(record.guid)>);
        std::memcpy(record.guid.data(), field_at<RsdsHeader::Signature>(data), RsdsHeader::Signature::width);
        record.Age = load<RsdsHeader::Age>(data);
        path = at + RsdsHeader::size;
    } else if (std::memcmp(signature, "NB10", Signature::width) == 0) {
        if (entry.SizeOfData < Nb10Header::size || !run_fits(image.size(), at, 1, Nb10Header::size))
            return std::nullopt;
        const std::uint8_t* data = image.view<Nb10Header>(at);
        record.signature = "NB10";
        record.nb10_signature = load<Nb10Header::Signature>(data);
        record.Age = load<Nb10Header::Age>(data);
        path = at + Nb10Header::size;
    } else {
        return std::nullopt;
    }
    // The path ends at its NUL, at the end of the entry's data, or at the
    // end of the file, whichever comes first: it is never scanned further.
    record.PdbFileName = image.cstring(path, at + entry.SizeOfData - path);
    return record;
}

// At most one member of the result is set, the one for entry.Type. An empty member can mean
// another type or data that does not fit, so a caller who needs the difference must look at Type
// as well.
DebugPayload decode_debug_payload(const ImageBuffer& image, const DebugEntry& entry) {
    DebugPayload payload;
    const std::uint64_t at = entry.PointerToRawData;
    // The bytes of the entry's data that lie in the file.
    const auto fits = [&](std::uint64_t size) {
        return entry.SizeOfData >= size && run_fits(image.size(), at, 1, size);
    };
    switch (entry.Type) {
        case IMAGE_DEBUG_TYPE_REPRO:
            // Holds SizeOfData to at least 4, without which the unsigned subtraction below would
            // wrap to a huge limit.
            if (fits(ReproHeader::size)) {
                const std::uint32_t length = load<ReproHeader::Length>(image.view<ReproHeader>(at));
                // The length is held to the entry first and to the file second: with SizeOfData
                // 36, a length of 32 passes and 33 does not. A length of 0 gives a hash that is
                // present but empty.
                if (length <= entry.SizeOfData - ReproHeader::size && fits(ReproHeader::size + length)) {
                    const std::uint8_t* hash = image.bytes(at + ReproHeader::size, length);
                    // A view onto the bytes that image.bytes() returned, not a copy, so it must
                    // not outlive them.
                    payload.repro_hash = std::string_view(reinterpret_cast<const char*>(hash), length);
                }
            }
            break;
        case IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS:
            if (fits(ExDllCharacteristicsData::size)) {
                using Data = ExDllCharacteristicsData;
                payload.ex_dll_characteristics = load<Data::ExDllCharacteristics>(image.view<Data>(at));
            }
            break;
        case IMAGE_DEBUG_TYPE_VC_FEATURE:
            if (fits(VcFeatureData::size)) {
                using Data = VcFeatureData;
                const std::uint8_t* data = image.view<Data>(at);
                // Filled by position, and the members share one type, so the order must follow
                // VcFeatureCounts: swapped loads would still compile.
                payload.vc_feature =
                    VcFeatureCounts{load<Data::PreVC11>(data), load<Data::CCpp>(data), load<Data::Gs>(data),
                                    load<Data::Sdl>(data), load<Data::GuardN>(data)};
            }
            break;
        default: break;
    }
    return payload;
}

// Data1 to Data3 are loaded as numbers and Data4 is printed byte by byte, so stored bytes 78 56 34
// 12 open the text as 12345678, while Data4 keeps its stored order.
std::string guid_text(const std::array<std::uint8_t, 16>& g) {
    // The text has 38 characters (32 digits, 4 dashes, 2 braces), so 39 bytes are needed with the
    // NUL.
    char text[40];
    static_assert(std::tuple_size_v<std::remove_reference_t<decltype(g)>> == Guid::size);
    const std::uint8_t* d4 = field_at<Guid::Data4>(g.data());
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(load<Guid::Data1>(g.data())), unsigned{load<Guid::Data2>(g.data())},
                  unsigned{load<Guid::Data3>(g.data())}, d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
    return text;
}

// Any signature but NB10 takes the GUID path. The age is not padded in either form: NB10 with time
// stamp 0x3A5B and age 0x1A gives 00003A5B1A.
std::string symbol_server_key(const CodeViewRecord& record) {
    if (record.signature == "NB10") {
        char text[24];
        std::snprintf(text, sizeof text, "%08X%X", static_cast<unsigned>(record.nb10_signature),
                      static_cast<unsigned>(record.Age));
        return text;
    }
    std::string key;
    // Starting from guid_text() keeps the GUID's byte order in one place; dropping the 6 marks
    // leaves the 32 digits.
    for (const char c : guid_text(record.guid)) {
        if (c != '{' && c != '}' && c != '-') key += c;
    }
    char age[12];
    std::snprintf(age, sizeof age, "%X", static_cast<unsigned>(record.Age));
    return key + age;
}

}  // namespace quillon
