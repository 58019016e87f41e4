// The kind of a file told by its first bytes: each kind's header built
// field by field, and the near misses that must stay unknown (and so keep
// the bad-DOS-magic message).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "image/image_buffer.h"
#include "pe/file_kind.h"

namespace quillon {
namespace {

struct Header {
    std::vector<std::uint8_t> bytes;
    explicit Header(std::size_t size) : bytes(size) {}
    Header& u16(std::size_t at, std::uint16_t value) {
        bytes[at] = static_cast<std::uint8_t>(value);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
        return *this;
    }
    Header& u32(std::size_t at, std::uint32_t value) { return u16(at, value & 0xffff).u16(at + 2, value >> 16); }
    Header& text(std::size_t at, const std::string& magic) {
        std::copy(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return *this;
    }
};

// A COFF object's file header: machine, sections, symbol table pointer and
// count, SizeOfOptionalHeader; room for its section table after it.
Header object(std::uint16_t machine, std::uint16_t sections, std::uint32_t symbols_at, std::uint32_t symbols,
              std::uint16_t optional_header = 0, std::size_t size = 200) {
    Header h(size);
    return h.u16(0, machine).u16(2, sections).u32(8, symbols_at).u32(12, symbols).u16(16, optional_header);
}

// The start of an anonymous header: Sig1 0, Sig2 0xffff, Version, Machine.
Header anonymous(std::uint16_t version, std::uint16_t machine, std::size_t size = 56) {
    Header h(size);
    return h.u16(2, 0xffff).u16(4, version).u16(6, machine);
}

// "!<arch>\n", then each member: a 60-byte header (name, then blanks but
// for Size and "`\n") and its data, padded to an even offset.
Header archive(const std::vector<std::pair<std::string, Header>>& members) {
    std::string bytes = "!<arch>\n";
    for (const auto& [name, data] : members) {
        std::string header(60, ' ');
        header.replace(0, name.size(), name);
        const std::string size = std::to_string(data.bytes.size());
        header.replace(48, size.size(), size);
        header.replace(58, 2, "`\n");
        bytes += header;
        bytes.append(data.bytes.begin(), data.bytes.end());
        if (bytes.size() % 2 != 0) bytes += '\n';
    }
    return Header(bytes.size()).text(0, bytes);
}

const std::string big_object_class_id("\xc7\xa1\xba\xd1\xee\xba\xa9\x4b\xaf\x20\xfa\xf6\x6a\xa4\xdc\xb8", 16);

TEST(FileKind, EachKindByItsBytesAndTheNearMissesStayUnknown) {
    struct Case {
        const char* what;
        Header header;
        FileKind kind;
    };
    const Case cases[] = {
        {"MZ", Header(2).text(0, "MZ"), FileKind::Image},
        {"an x64 object with 2 sections and symbols", object(0x8664, 2, 120, 3), FileKind::Object},
        {"an x86 object", object(0x014c, 1, 0, 1), FileKind::Object},
        {"an ARM64 object", object(0xaa64, 1, 100, 1), FileKind::Object},
        {"an ARMNT object", object(0x01c4, 1, 100, 1), FileKind::Object},
        {"an unknown machine", object(0x1234, 1, 100, 1), FileKind::Unknown},
        {"an optional header: no object", object(0x8664, 1, 100, 1, 0xf0), FileKind::Unknown},
        {"cut short: a section table past the end", object(0x8664, 5, 100, 1), FileKind::Object},
        {"cut short: a symbol table past the end", object(0x8664, 1, 201, 1), FileKind::Object},
        {"no sections and no symbols", object(0x8664, 0, 0, 0), FileKind::Unknown},
        {"shorter than a file header", object(0x8664, 0, 0, 0, 0, 19), FileKind::Unknown},
        {"a short import object", anonymous(0, 0x8664, 40), FileKind::ImportObject},
        {"a short import object of an unknown machine", anonymous(0, 0x4242, 40), FileKind::Unknown},
        {"a short import object cut inside its header", anonymous(0, 0x8664, 19), FileKind::Unknown},
        {"a big object", anonymous(2, 0x8664).text(12, big_object_class_id), FileKind::BigObject},
        {"a big object's class at version 1: another anonymous object",
         anonymous(1, 0x8664).text(12, big_object_class_id), FileKind::AnonymousObject},
        {"an anonymous object of another class", anonymous(2, 0x8664), FileKind::AnonymousObject},
        {"an archive with no member: no COFF files", Header(8).text(0, "!<arch>\n"), FileKind::Unknown},
        {"an archive's magic cut short", Header(7).text(0, "!<arch>"), FileKind::Unknown},
        {"LLVM bitcode", Header(8).text(0, "BC\xc0\xde"), FileKind::LlvmBitcode},
        {"LLVM bitcode in its wrapper", Header(8).text(0, "\xde\xc0\x17\x0b"), FileKind::LlvmBitcode},
        {"an ELF file",
         Header(64).text(0,
                         "\x7f"
                         "ELF"),
         FileKind::Unknown},
        {"an archive whose first member is an object", archive({{"a.o/", object(0x8664, 1, 100, 1)}}),
         FileKind::Archive},
        {"an archive whose index is followed by an import object",
         archive({{"/", Header(4)}, {"//", Header(2)}, {"x.dll/", anonymous(0, 0x14c, 40)}}), FileKind::Archive},
        {"a Debian package: an archive of other files",
         archive({{"debian-binary", Header(4).text(0, "2.0\n")}, {"a.o/", object(0x8664, 1, 100, 1)}}),
         FileKind::Unknown},
        {"an archive whose first member is an archive: not looked into", archive({{"in.a/", archive({})}}),
         FileKind::Unknown},
        {"empty", Header(0), FileKind::Unknown},
        {"one byte", Header(1).text(0, "M"), FileKind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageBuffer file = ImageBuffer::copy_of(c.header.bytes.data(), c.header.bytes.size());
        EXPECT_EQ(file_kind(file), c.kind);
        // The headers alone are read, never the whole file: an archive's
        // member headers up to its first ordinary member, and that one's.
        const bool archive_magic =
            c.header.bytes.size() >= 8 && std::equal(c.header.bytes.begin(), c.header.bytes.begin() + 8, "!<arch>\n");
        EXPECT_LE(file.meter().read(), archive_magic ? 300u : 56u);
    }
}

}  // namespace
}  // namespace quillon
