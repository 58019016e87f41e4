/*
 * Unpacks a short import object and works out which name its DLL exports. read_import_object
 * splits the header's packed bits and cuts the strings behind it into views, and import_name later
 * needs only that result, picking its rule by NameType. The two lookup functions at the end turn
 * the small codes into text and give null for a code they don't list.
 */
#include "pe/import_object.h"

#include <algorithm>
#include <string>

#include "image/field.h"
#include "image/pe_format.h"

namespace quillon {
namespace {

constexpr std::uint8_t name_type_ordinal = 0;
constexpr std::uint8_t name_type_no_prefix = 2;
constexpr std::uint8_t name_type_undecorate = 3;
constexpr std::uint8_t name_type_export_as = 4;

}  // namespace

ImportObject read_import_object(const ImageBuffer& file) {
    using H = pe::IMPORT_OBJECT_HEADER;
    const std::uint8_t* record = file.view<H>(0);
    ImportObject import;
    import.Version = load<H::Version>(record);
    import.Machine = load<H::Machine>(record);
    import.TimeDateStamp = load<H::TimeDateStamp>(record);
    import.SizeOfData = load<H::SizeOfData>(record);
    import.OrdinalOrHint = load<H::OrdinalOrHint>(record);
    // Bits 0-1 are Type and bits 2-4 NameType: 0x000D gives Type 1 (DATA) and NameType 3
    // (NAME_UNDECORATE).
    const std::uint16_t info = load<H::TypeInfo>(record);
    import.Type = static_cast<std::uint8_t>(info & 0x3);
    import.NameType = static_cast<std::uint8_t>((info >> 2) & 0x7);
    // The header view comes first because this unsigned subtraction needs a file of at least 20
    // bytes.
    const std::uint64_t room = file.size() - H::size;
    import.data_cut = import.SizeOfData > room;
    // Each name is read within the data left after the one before it.
    std::uint64_t at = H::size;
    std::uint64_t left = std::min<std::uint64_t>(import.SizeOfData, room);
    const auto next_name = [&]() {
        const std::string_view name = file.cstring(at, left);
        // The extra 1 steps over the NUL. A name that fills the rest without one, say 5 characters
        // with left at 5, uses 5 rather than 6, so left ends at 0 and doesn't wrap.
        const std::uint64_t used = std::min<std::uint64_t>(name.size() + 1, left);
        at += used;
        left -= used;
        return name;
    };
    import.symbol = next_name();
    import.dll = next_name();
    if (import.NameType == name_type_export_as) import.export_name = next_name();
    return import;
}

std::string import_name(const ImportObject& import) {
    std::string_view name = import.symbol;
    // The prefix goes before the cut at @: "_Foo@8" becomes "Foo@8" under type 2 and "Foo" under
    // type 3, and "@Foo@8" also gives "Foo" instead of an empty name.
    switch (import.NameType) {
        case name_type_ordinal: return {};
        case name_type_export_as: return std::string(import.export_name);
        case name_type_no_prefix:
        case name_type_undecorate:
            // Without its first ?, @ or _ ...
            if (!name.empty() && (name[0] == '?' || name[0] == '@' || name[0] == '_')) name.remove_prefix(1);
            // ... and, undecorated, without what follows the first @.
            if (import.NameType == name_type_undecorate) name = name.substr(0, name.find('@'));
            return std::string(name);
        default: return std::string(name);
    }
}

const char* import_type_name(std::uint8_t type) {
    switch (type) {
        case 0: return "CODE";
        case 1: return "DATA";
        case 2: return "CONST";
        default: return nullptr;
    }
}

const char* import_name_type_name(std::uint8_t name_type) {
    switch (name_type) {
        case 0: return "ORDINAL";
        case 1: return "NAME";
        case 2: return "NAME_NOPREFIX";
        case 3: return "NAME_UNDECORATE";
        case 4: return "NAME_EXPORTAS";
        default: return nullptr;
    }
}

}  // namespace quillon
