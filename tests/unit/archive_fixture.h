// Archives placed field by field: member headers at their named offsets,
// and the symbol index members' tables, for the archive decoder's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_buffer.h"
#include "pe/archive.h"

namespace testpe {

// A member header's fields as text; each is padded with spaces to its width.
struct MemberFields {
    std::string name = "";
    std::string size = "";  // empty: the data's length
    std::string date = "0";
    std::string user = "0";
    std::string group = "0";
    std::string mode = "644";
    std::string end = "`\n";
};

struct ArchiveFixture {
    std::vector<std::uint8_t> bytes{quillon::archive_magic.begin(), quillon::archive_magic.end()};

    // Appends a header and `data`, then the byte that pads an odd size to an
    // even offset unless `pad` is false; returns the header's offset.
    std::size_t member(MemberFields fields, std::string_view data, bool pad = true) {
        using H = quillon::ArchiveMemberHeader;
        const std::size_t at = bytes.size();
        bytes.resize(at + H::size, ' ');
        if (fields.size.empty()) fields.size = std::to_string(data.size());
        place<H::Name>(at, fields.name);
        place<H::Date>(at, fields.date);
        place<H::UserID>(at, fields.user);
        place<H::GroupID>(at, fields.group);
        place<H::Mode>(at, fields.mode);
        place<H::Size>(at, fields.size);
        place<H::EndOfHeader>(at, fields.end);
        bytes.insert(bytes.end(), data.begin(), data.end());
        if (pad && data.size() % 2 == 1) bytes.push_back('\n');
        return at;
    }
    std::size_t member(const std::string& name, std::string_view data) { return member(MemberFields{name}, data); }

    quillon::ImageBuffer buffer() const { return quillon::ImageBuffer::copy_of(bytes.data(), bytes.size()); }

private:
    template <typename F>
    void place(std::size_t header, const std::string& text) {
        if (text.size() > F::width) throw std::logic_error("a header field's text is wider than the field");
        std::memcpy(bytes.data() + header + F::offset, text.data(), text.size());
    }
};

// The numbers of the index members, as bytes.
inline void put_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}
inline void put_be64(std::string& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}
inline void put_le32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift);
}
inline void put_le16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value);
    out += static_cast<char>(value >> 8);
}
inline void put_names(std::string& out, const std::vector<std::string>& names) {
    for (const std::string& name : names) out.append(name).push_back('\0');
}

struct IndexEntry {
    std::string name;
    std::uint32_t member;  // header offset (first member) or 1-based number (second, EC)
};

// The first linker member's data: big-endian count and offsets, then names.
inline std::string first_linker_data(const std::vector<IndexEntry>& entries) {
    std::string data;
    put_be32(data, static_cast<std::uint32_t>(entries.size()));
    std::vector<std::string> names;
    for (const IndexEntry& entry : entries) {
        put_be32(data, entry.member);
        names.push_back(entry.name);
    }
    put_names(data, names);
    return data;
}

// The symbol part of the second linker member and of the ARM64EC index.
inline std::string indexed_symbols_data(const std::vector<IndexEntry>& entries) {
    std::string data;
    put_le32(data, static_cast<std::uint32_t>(entries.size()));
    std::vector<std::string> names;
    for (const IndexEntry& entry : entries) {
        put_le16(data, static_cast<std::uint16_t>(entry.member));
        names.push_back(entry.name);
    }
    put_names(data, names);
    return data;
}

inline std::string second_linker_data(const std::vector<std::uint32_t>& member_offsets,
                                      const std::vector<IndexEntry>& entries) {
    std::string data;
    put_le32(data, static_cast<std::uint32_t>(member_offsets.size()));
    for (const std::uint32_t offset : member_offsets) put_le32(data, offset);
    return data + indexed_symbols_data(entries);
}

}  // namespace testpe
