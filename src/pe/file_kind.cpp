#include "pe/file_kind.h"

#include <algorithm>
#include <cstring>

#include "image/field.h"
#include "image/pe_format.h"
#include "pe/archive.h"

namespace quillon {
namespace {

// The fields that every anonymous header (import, big and LTCG objects)
// begins with: Sig1 is IMAGE_FILE_MACHINE_UNKNOWN where an object has its
// Machine, and Sig2 0xffff where it has NumberOfSections.
struct AnonymousHeaderStart : Record<8> {
    using Sig1 = Field<std::uint16_t, 0>;
    using Sig2 = Field<std::uint16_t, 2>;
    using Version = Field<std::uint16_t, 4>;
    using Machine = Field<std::uint16_t, 6>;
    using all_fields = FieldList<Sig1, Sig2, Version, Machine>;
};
static_assert(fields_tile<AnonymousHeaderStart>());

struct BigObjectClassId : Record<16> {
    using ClassID = Field<std::uint8_t[16], 0>;
    using all_fields = FieldList<ClassID>;
};
static_assert(fields_tile<BigObjectClassId>());
constexpr std::uint64_t class_id_offset = 12;  // after Sig1, Sig2, Version, Machine, TimeDateStamp
constexpr std::uint64_t import_object_header_size = 20;

// {D1BAA1C7-BAEE-4BA9-AF20-FAF66AA4DCB8}, as the header stores it.
constexpr std::uint8_t big_object_class_id[16] = {0xc7, 0xa1, 0xba, 0xd1, 0xee, 0xba, 0xa9, 0x4b,
                                                  0xaf, 0x20, 0xfa, 0xf6, 0x6a, 0xa4, 0xdc, 0xb8};

bool starts_with(const ImageBuffer& file, const char* magic, std::uint64_t length) {
    return file.size() >= length && std::memcmp(file.bytes(0, length), magic, length) == 0;
}

bool sane_object_header(const ImageBuffer& file) {
    using H = pe::IMAGE_FILE_HEADER;
    if (file.size() < H::size) return false;
    const std::uint8_t* header = file.view<H>(0);
    if (!known_machine(load<H::Machine>(header))) return false;
    // An object has no optional header, and sections or symbols. Where its
    // tables lie is not asked: an object cut short is still an object, and
    // its report says where it is cut.
    if (load<H::SizeOfOptionalHeader>(header) != 0) return false;
    return load<H::NumberOfSections>(header) != 0 || load<H::NumberOfSymbols>(header) != 0;
}

}  // namespace

bool known_machine(std::uint16_t machine) {
    static constexpr std::uint16_t machines[] = {0x014c, 0x0160, 0x0162, 0x0166, 0x0168, 0x0169, 0x0184, 0x01a2, 0x01a3,
                                                 0x01a6, 0x01a8, 0x01c0, 0x01c2, 0x01c4, 0x01d3, 0x01f0, 0x01f1, 0x0200,
                                                 0x0266, 0x0284, 0x0366, 0x0466, 0x0ebc, 0x5032, 0x5064, 0x5128, 0x6232,
                                                 0x6264, 0x8664, 0x9041, 0xa641, 0xa64e, 0xaa64};
    return std::find(std::begin(machines), std::end(machines), machine) != std::end(machines);
}

namespace {

FileKind kind_of_one_file(const ImageBuffer& file);

// An archive holds COFF files when its first ordinary member is one: a
// Debian package or a library of ELF objects is an archive of another kind,
// reported as no COFF file at all.
bool holds_coff_files(const ImageBuffer& file) {
    ArchiveMemberCursor members(file);
    while (const std::optional<ArchiveMember> member = members.next()) {
        const bool whole = member->problem == MemberProblem::None || member->problem == MemberProblem::SizePastEnd;
        if (!whole) return false;
        if (member->kind != MemberKind::File) continue;
        const ImageBuffer piece = ImageBuffer::piece_of(file, member->data_offset, member->size_in_file);
        // One level only: an archive inside is not looked into.
        const FileKind kind = kind_of_one_file(piece);
        file.return_reads(piece);
        return kind != FileKind::Unknown;
    }
    return false;
}

// The kind of a file, an archive not looked into.
FileKind kind_of_one_file(const ImageBuffer& file) {
    if (starts_with(file, "MZ", 2)) return FileKind::Image;
    if (starts_with(file, "!<arch>\n", 8)) return FileKind::Unknown;
    if (starts_with(file, "BC\xc0\xde", 4) || starts_with(file, "\xde\xc0\x17\x0b", 4)) return FileKind::LlvmBitcode;
    if (file.size() >= AnonymousHeaderStart::size) {
        using A = AnonymousHeaderStart;
        const std::uint8_t* start = file.view<A>(0);
        if (load<A::Sig1>(start) == 0 && load<A::Sig2>(start) == 0xffff) {
            const std::uint16_t version = load<A::Version>(start);
            if (version == 0) {
                return file.size() >= import_object_header_size && known_machine(load<A::Machine>(start))
                           ? FileKind::ImportObject
                           : FileKind::Unknown;
            }
            if (run_fits(file.size(), class_id_offset, 1, BigObjectClassId::size) && version >= 2 &&
                std::memcmp(file.view<BigObjectClassId>(class_id_offset), big_object_class_id, 16) == 0) {
                return FileKind::BigObject;
            }
            return FileKind::AnonymousObject;
        }
    }
    return sane_object_header(file) ? FileKind::Object : FileKind::Unknown;
}

}  // namespace

FileKind file_kind(const ImageBuffer& file) {
    if (starts_with(file, "!<arch>\n", 8)) return holds_coff_files(file) ? FileKind::Archive : FileKind::Unknown;
    return kind_of_one_file(file);
}

}  // namespace quillon
