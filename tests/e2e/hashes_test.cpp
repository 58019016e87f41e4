// --hashes: the block at the end of the report and the "hashes" member, on
// hand-built images, with every expected digest computed here from the
// bytes the test wrote (libcrypto for the digests themselves; the ranges,
// the checksum, the entropy and the imphash text written out by hand).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "e2e/expect.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {
namespace {

// EVP_Digest writes the digest's real length into size, so one helper serves MD5, SHA-1 and
// SHA-256. Each byte becomes two hex digits, which gives 32, 40 or 64 characters.
std::string digest_hex(const EVP_MD* md, const std::vector<std::uint8_t>& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr);
    std::string text;
    for (unsigned i = 0; i < size; ++i) text += hex(out[i], 2);
    return text;
}
std::string md5_hex(const std::vector<std::uint8_t>& bytes) { return digest_hex(EVP_md5(), bytes); }
// The characters are hashed as they stand, with no terminating zero, so an empty string gives the
// MD5 of no bytes. The .gone section is checked against that value.
std::string md5_hex(const std::string& text) { return md5_hex(std::vector<std::uint8_t>(text.begin(), text.end())); }

// Bytes from from up to but not including to, with both ends clamped to the buffer. A range that
// begins past the end, or that ends before it begins, gives an empty vector. This is how the tests
// model raw data that a section declares but the file does not hold.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    from = std::min(from, bytes.size());
    to = std::min(to, bytes.size());
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::max(from, to))};
}

// Shannon entropy in bits per byte, between 0.00 and 8.00, with two decimals. Empty input skips
// both loops and gives "0.00", and so does a run of one repeated value, since log2(1) is 0.
std::string entropy_text(const std::vector<std::uint8_t>& bytes) {
    std::map<std::uint8_t, double> counts;
    for (const std::uint8_t b : bytes) counts[b] += 1;
    double entropy = 0;
    for (const auto& [value, count] : counts) entropy -= count / bytes.size() * std::log2(count / bytes.size());
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", entropy);
    return text;
}

// The checksum word by word, the CheckSum field read as 0.
std::uint32_t checksum_of(const std::vector<std::uint8_t>& bytes, std::size_t field) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        // Reads one byte as the checksum sees it: 0 inside the four-byte field and 0 past the end.
        // The second case pads a file of odd length to a whole word.
        const auto byte = [&](std::size_t i) -> std::uint32_t {
            return i >= bytes.size() || (i >= field && i < field + 4) ? 0 : bytes[i];
        };
        sum += byte(at) | (byte(at + 1) << 8);
        // Folds the carry back in after each word, so the sum stays within 16 bits: 0xffff +
        // 0x0002 is 0x10001, which becomes 0x0002.
        sum = (sum & 0xffff) + (sum >> 16);
    }
    // The file's length is added after the folding, so the result can be wider than 16 bits.
    return sum + static_cast<std::uint32_t>(bytes.size());
}

// Used for the section's address, for the addresses written inside the import data and for the
// image's import directory. The three must agree or the imports can't be found.
constexpr std::uint32_t import_rva = 0x2000;
// XORed over the Rich header's words and stored after its end mark. The expected Rich MD5 is taken
// over the clear words, so the key itself does not enter it.
constexpr std::uint32_t rich_key = 0x5eed1e55;

// A PE32+ DLL with a Rich header, .text, .idata (imports that exercise each
// rule of the imphash), a section whose raw data the file cuts short, one
// that starts past its end, and a certificate table at the end of the file
// (inside the raw data that the cut section declares, so no overlay).
struct HashLab {
    Image image;
    // The finished file, copied out after the last patch. The expected digests are computed from
    // this copy, and the same bytes are written to disk for the program to read.
    std::vector<std::uint8_t> bytes;
    std::size_t checksum_field = 0;
    std::size_t certificate_entry = 0;
    std::size_t certificate_table = 0;
    std::size_t certificate_size = 0x80;

    HashLab() {
        // Leaves room for the Rich header between the DOS header and the PE header: it takes 0x80
        // to 0xa8, well below 0x100.
        image.e_lfanew = 0x100;
        std::vector<std::uint8_t> code(0x300);
        // A varied pattern, cut to a byte, so that .text has an entropy other than zero to
        // compare.
        for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
        image.add_section(".text", 0x1000, code, text_characteristics);
        // The order of DLLs and functions is the order of the terms in expected_imphash_text, so a
        // change here needs the same change there. For example, ordinals 3 and 23 of WS2_32 become
        // closesocket and socket, while 999 has no name and stays ord999.
        const std::vector<ImportedDll> dlls = {
            {"KERNEL32.dll", {by_name("GetStdHandle"), by_name("ExitProcess")}},
            {"WS2_32.dll", {by_ordinal(3), by_ordinal(23), by_ordinal(999)}},
            {"OLEAUT32.DLL", {by_ordinal(2)}},
            {"MyLib.ocx", {by_ordinal(5), by_name("bad name")}},
            {"Driver.SYS", {by_name("Func")}},
            {"name.with.dots.dll", {by_name("X")}},
            {"plain", {by_name("F")}},
            {"module.exe", {by_name("Entry")}},
            {"only_invalid.dll", {by_name("a b")}},
        };
        image.add_section(".idata", import_rva, import_section(import_rva, dlls, true), data_characteristics);
        image.import_rva = import_rva;
        image.add_section(".cut", 0x3000, std::vector<std::uint8_t>(0x400, 0xab), data_characteristics);
        image.add_section(".gone", 0x4000, std::vector<std::uint8_t>(0x200, 0xcd), data_characteristics);
        // From here on the built file is patched directly. The image object keeps the values it
        // was built with and is used just for header offsets.
        Bytes file = image.build();
        // .cut's raw data is declared 0x400 bytes longer than the file holds,
        // .gone's starts past the end of the file.
        const std::size_t table = image.section_table_offset();
        // Sections are patched by index in the order they were added: 2 is .cut and 3 is .gone.
        // The raw offset is read back from the header, so the test does not depend on how the
        // builder lays out the file.
        const std::uint32_t cut_raw = file.get_u32(table + 2 * section_field::size + section_field::PointerToRawData);
        file.put_u32(table + 2 * section_field::size + section_field::SizeOfRawData, 0x800);
        file.put_u32(table + 3 * section_field::size + section_field::PointerToRawData, 0x100000);
        // Drops the bytes built for .gone and ends the file after .cut's own 0x400 bytes. This
        // must come before the appends below, which write at the current end. With 0x40 filler
        // bytes and the 0x80 byte certificate table, .cut then has 0x4c0 of its declared 0x800
        // bytes.
        file.resize(cut_raw + 0x400);
        // 0x40 more bytes, then the certificate table.
        for (int i = 0; i < 0x40; ++i) file.put_u8(file.size(), static_cast<std::uint8_t>(i % 3));
        // Taken before the table is appended, so that it is the table's start.
        certificate_table = file.size();
        for (std::size_t i = 0; i < certificate_size; ++i)
            file.put_u8(certificate_table + i, static_cast<std::uint8_t>(i));
        const std::size_t optional = image.optional_header_offset();
        // CheckSum lies 64 bytes into the optional header.
        checksum_field = optional + 64;
        // Entry 4 of the data directories, at eight bytes each, is the certificate table's. Unlike
        // the other entries it holds a file offset rather than an RVA, which is why
        // certificate_table goes in unconverted.
        certificate_entry = optional + optional_field::DataDirectory64 + 4 * 8;
        file.put_u32(certificate_entry, static_cast<std::uint32_t>(certificate_table));
        file.put_u32(certificate_entry + 4, static_cast<std::uint32_t>(certificate_size));
        // A stored value that differs from the computed checksum, so the report has to say
        // "different". It counts in the whole-file digests but not in the checksum, where the
        // field reads as 0.
        file.put_u32(checksum_field, 0x1234);
        // The Rich header at 0x80: DanS, three zeros, two entries, Rich, key.
        const std::uint32_t clear[] = {0x536E6144, 0, 0, 0, (0x0104u << 16) | 30729, 12, (0x0001u << 16), 3};
        // The three zero words come out as the key itself. The eight words fill 0x80 to 0xa0,
        // "Rich" follows at 0xa0 and the key at 0xa4.
        for (std::size_t i = 0; i < std::size(clear); ++i) file.put_u32(0x80 + 4 * i, clear[i] ^ rich_key);
        file.put_bytes(0x80 + 4 * std::size(clear), std::string("Rich", 4));
        file.put_u32(0x84 + 4 * std::size(clear), rich_key);
        bytes = file.data();
        // Read from the patched headers, so these are declared values: .cut keeps its size of
        // 0x800 and .gone its offset of 0x100000. Callers must clamp them with slice.
        for (std::size_t i = 0; i < 4; ++i) {
            raw.push_back({file.get_u32(table + i * section_field::size + section_field::PointerToRawData),
                           file.get_u32(table + i * section_field::size + section_field::SizeOfRawData)});
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> raw;  // PointerToRawData, SizeOfRawData

    // The Rich header as it was before the XOR, from DanS up to but not including the "Rich" mark
    // and the key.
    std::vector<std::uint8_t> rich_clear_bytes() const {
        std::vector<std::uint8_t> clear;
        // Must stay equal to the list in the constructor, or the expected MD5 no longer describes
        // the file.
        const std::uint32_t words[] = {0x536E6144, 0, 0, 0, (0x0104u << 16) | 30729, 12, (0x0001u << 16), 3};
        for (const std::uint32_t w : words) {
            // Low byte first, as the words lie in the file: 0x536E6144 gives 44 61 6E 53, which
            // reads "DanS".
            for (int i = 0; i < 4; ++i) clear.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        }
        return clear;
    }
    // The bytes an Authenticode digest covers: the file in order, without the CheckSum field, the
    // certificate directory entry and the certificate table. Here that leaves out 4 + 8 + 0x80
    // bytes.
    std::vector<std::uint8_t> authenticode_bytes() const {
        std::vector<std::uint8_t> kept;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            if (at >= checksum_field && at < checksum_field + 4) continue;
            if (at >= certificate_entry && at < certificate_entry + 8) continue;
            if (at >= certificate_table && at < certificate_table + certificate_size) continue;
            kept.push_back(bytes[at]);
        }
        return kept;
    }
};

// pefile's rules, spelled out: extensions dll, ocx and sys cut (in any case),
// others kept; ws2_32 and oleaut32 ordinals named; ordN otherwise; names with
// a blank left out, and a DLL with nothing left leaves nothing.
const std::string expected_imphash_text =
    "kernel32.getstdhandle,kernel32.exitprocess,ws2_32.closesocket,ws2_32.socket,ws2_32.ord999,"
    "oleaut32.sysallocstring,mylib.ord5,driver.func,name.with.dots.x,plain.f,module.exe.entry";

// Runs the program with and without the option on the same file. The expected output is the plain
// report followed by the block, so a change elsewhere in the report fails the test too.
TEST(Hashes, TheBlockEndsTheReportWithEveryDigest) {
    const HashLab lab;
    const std::string path = write_temp_file("hashes.dll", lab.bytes);
    const RunResult plain_run = run_quillon({"--color", "never", path});
    ASSERT_EQ(plain_run.status, 0) << plain_run.err;
    const RunResult run = run_quillon({"--hashes", "--color", "never", path});

    // Builds one expected row. The offset is the declared one, but size, MD5 and entropy come from
    // the bytes really in the file: .cut shows 1216, and .gone shows 0 with the MD5 of no bytes.
    // Names must be at most 10 characters, as the padding is an unsigned subtraction.
    const auto section = [&](const char* name, std::size_t index) {
        const auto [offset, size] = lab.raw[index];
        const std::vector<std::uint8_t> raw = slice(lab.bytes, offset, std::size_t{offset} + size);
        return std::string("    ") + name + std::string(10 - std::string(name).size(), ' ') + "0x" + hex(offset, 8) +
               " " + std::string(10 - std::to_string(raw.size()).size(), ' ') + std::to_string(raw.size()) + " " +
               md5_hex(raw) + " " + entropy_text(raw) + "\n";
    };
    const std::string block =
        "Hashes\n"
        "  MD5                 : " +
        md5_hex(lab.bytes) +
        "\n"
        "  SHA-1               : " +
        digest_hex(EVP_sha1(), lab.bytes) +
        "\n"
        "  SHA-256             : " +
        digest_hex(EVP_sha256(), lab.bytes) +
        "\n"
        "  imphash             : " +
        md5_hex(expected_imphash_text) +
        "\n"
        "  Rich header MD5     : " +
        md5_hex(lab.rich_clear_bytes()) +
        "\n"
        "  Authenticode SHA-256: " +
        digest_hex(EVP_sha256(), lab.authenticode_bytes()) +
        "\n"
        "  Authenticode SHA-1  : " +
        digest_hex(EVP_sha1(), lab.authenticode_bytes()) +
        "\n"
        "  CheckSum            : 0x" +
        hex(checksum_of(lab.bytes, lab.checksum_field), 8) +
        " computed, 0x00001234 stored (different)\n"
        "  Sections: raw data (offset, bytes in the file), MD5, entropy in bits per byte\n" +
        section(".text", 0) + section(".idata", 1) +
        // .cut: 0x800 declared, 0x4c0 in the file; .gone: none, and its end
        // is the overlay's start.
        section(".cut", 2) + section(".gone", 3) + "  Overlay: (none)\n";
    EXPECT_EQ(run.out, plain_run.out + block);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);

    // In colour, the heading bold and each digest a number.
    const RunResult colored = run_quillon({"--hashes", "--color", "always", path});
    EXPECT_NE(
        colored.out.find("\x1b[1mHashes\x1b[0m\n  MD5                 : \x1b[36m" + md5_hex(lab.bytes) + "\x1b[0m\n"),
        std::string::npos);
}

TEST(Hashes, TheJsonMemberHoldsTheSameAndOnlyWithTheOption) {
    const HashLab lab;
    const std::string path = write_temp_file("hashes.dll", lab.bytes);
    const RunResult without = run_quillon({"--json", path});
    EXPECT_EQ(without.out.find("\"hashes\""), std::string::npos);

    const RunResult run = run_quillon({"--json", "--hashes", path});
    ASSERT_EQ(run.status, 0) << run.err;
    rapidjson::Document report;
    report.Parse(run.out.c_str());
    // Stops the test here on malformed output, because the lookups below need a parsed object.
    ASSERT_FALSE(report.HasParseError());
    const rapidjson::Value& h = report["hashes"];
    EXPECT_EQ(std::string(h["md5"].GetString()), md5_hex(lab.bytes));
    EXPECT_EQ(std::string(h["sha1"].GetString()), digest_hex(EVP_sha1(), lab.bytes));
    EXPECT_EQ(std::string(h["sha256"].GetString()), digest_hex(EVP_sha256(), lab.bytes));
    EXPECT_EQ(std::string(h["imphash"].GetString()), md5_hex(expected_imphash_text));
    EXPECT_EQ(std::string(h["rich_header_md5"].GetString()), md5_hex(lab.rich_clear_bytes()));
    EXPECT_EQ(std::string(h["authenticode_sha256"].GetString()), digest_hex(EVP_sha256(), lab.authenticode_bytes()));
    EXPECT_EQ(std::string(h["authenticode_sha1"].GetString()), digest_hex(EVP_sha1(), lab.authenticode_bytes()));
    EXPECT_EQ(h["checksum"].GetUint(), checksum_of(lab.bytes, lab.checksum_field));
    EXPECT_EQ(h["checksum_stored"].GetUint(), 0x1234u);
    ASSERT_EQ(h["sections"].Size(), 4u);
    const rapidjson::Value& gone = h["sections"][3];
    EXPECT_EQ(std::string(gone["Name"].GetString()), ".gone");
    // The declared offset is reported even though it lies past the end of the file, while the size
    // counts bytes that are there.
    EXPECT_EQ(gone["offset"].GetUint64(), 0x100000u);
    EXPECT_EQ(gone["size"].GetUint64(), 0u);
    EXPECT_EQ(std::string(gone["md5"].GetString()), md5_hex(std::string()));
    // A section with no bytes has entropy 0, whereas the empty overlay further down has null.
    EXPECT_EQ(gone["entropy"].GetDouble(), 0.0);
    const rapidjson::Value& cut = h["sections"][2];
    EXPECT_EQ(cut["size"].GetUint64(), 0x4c0u);
    // The entropy is a number with two decimals, as in the text.
    const std::string text_entropy =
        entropy_text(slice(lab.bytes, lab.raw[0].first, lab.raw[0].first + lab.raw[0].second));
    // Searches the raw text, since a parsed double would not show how many decimals were written.
    // JSON drops a final zero, so "7.50" is sought as 7.5 and "7.00" as 7.0.
    EXPECT_NE(run.out.find("\"entropy\":" + (text_entropy.back() == '0' ? text_entropy.substr(0, 3) : text_entropy)),
              std::string::npos);
    // The end of the section that reaches furthest by its header, .gone: 0x100000 + 0x200. It is
    // past the end of the file, so the overlay is empty.
    EXPECT_EQ(h["overlay"]["offset"].GetUint64(), 0x100200u);
    EXPECT_EQ(h["overlay"]["size"].GetUint64(), 0u);
    EXPECT_TRUE(h["overlay"]["entropy"].IsNull());
}

// A small image with an overlay but no imports, Rich header or certificate table, to check the
// text or null that stands in for a missing digest.
TEST(Hashes, WhatASummaryAndAnImageWithoutTablesGive) {
    Image image;
    image.add_section(".text", 0x1000, std::vector<std::uint8_t>(0x10, 0xc3), text_characteristics);
    for (int i = 0; i < 0x100; ++i) image.overlay.push_back(static_cast<std::uint8_t>(i % 5));
    const std::vector<std::uint8_t> bytes = image.build().data();
    const std::string path = write_temp_file("bare.dll", bytes);
    const RunResult full = run_quillon({"--hashes", path});
    EXPECT_NE(full.out.find("  imphash             : (no imports)\n"
                            "  Rich header MD5     : (no Rich header)\n"),
              std::string::npos)
        << full.out;
    EXPECT_NE(full.out.find("  Authenticode SHA-1  : (no certificate table)\n"), std::string::npos);
    EXPECT_NE(full.out.find("  Overlay: 256 bytes at offset 0x00000600, entropy " +
                            entropy_text(slice(bytes, 0x600, 0x700)) + "\n"),
              std::string::npos);
    // No certificate table: the Authenticode digest covers the whole file
    // but the CheckSum field and the directory entry.
    const std::size_t optional = image.optional_header_offset();
    // Joins the three stretches around the two gaps: the 4 bytes of CheckSum at 64 and the 8 bytes
    // of directory entry 4, which starts 32 bytes into the directories. The last stretch runs to
    // the end of the file, so the overlay is hashed as well.
    std::vector<std::uint8_t> kept = slice(bytes, 0, optional + 64);
    const std::vector<std::uint8_t> middle =
        slice(bytes, optional + 68, optional + optional_field::DataDirectory64 + 32);
    const std::vector<std::uint8_t> rest = slice(bytes, optional + optional_field::DataDirectory64 + 40, bytes.size());
    kept.insert(kept.end(), middle.begin(), middle.end());
    kept.insert(kept.end(), rest.begin(), rest.end());
    EXPECT_NE(full.out.find("  Authenticode SHA-256: " + digest_hex(EVP_sha256(), kept) + "\n"), std::string::npos);

    const RunResult summary = run_quillon({"--summary", "--hashes", "--color", "never", path});
    const RunResult summary_plain = run_quillon({"--summary", "--color", "never", path});
    EXPECT_EQ(summary.out.substr(0, summary_plain.out.size()), summary_plain.out);
    EXPECT_NE(summary.out.find("  imphash             : (imports not read in a summary)\n"), std::string::npos);
    const RunResult json = run_quillon({"--summary", "--json", "--hashes", path});
    // In a summary the JSON leaves imphash out altogether, as the imports were not read. The
    // digests whose source was looked for and not found are present as null.
    EXPECT_EQ(json.out.find("\"imphash\""), std::string::npos);
    EXPECT_NE(json.out.find("\"rich_header_md5\":null"), std::string::npos);
    EXPECT_NE(json.out.find("\"authenticode_sha1\":null"), std::string::npos);

    // With --all the block still comes last, after the warnings.
    const RunResult all = run_quillon({"--all", "--hashes", "--color", "never", path});
    const RunResult all_plain = run_quillon({"--all", "--color", "never", path});
    EXPECT_EQ(all.out.substr(0, all_plain.out.size()), all_plain.out);
    EXPECT_EQ(all.out.substr(all_plain.out.size(), 7), "Hashes\n");
}

TEST(Hashes, OverlappingSectionsAreReadUpToTwiceTheFile) {
    // Three sections whose raw data is the same 0x2000 bytes, in a file of
    // 0x2400: the first two take 0x4000 of the 0x4800 allowed, the third
    // would pass it and is not read.
    Image image;
    for (const char* name : {".a", ".b", ".c"}) {
        image.add_section(name, 0x1000, std::vector<std::uint8_t>(0x2000, 0x11), data_characteristics);
    }
    Bytes file = image.build();
    const std::size_t table = image.section_table_offset();
    // Points all three headers at the first section's data. The resize then drops the other two
    // copies, leaving 0x400 bytes of headers and 0x2000 of shared data.
    for (int i = 0; i < 3; ++i) file.put_u32(table + i * section_field::size + section_field::PointerToRawData, 0x400);
    file.resize(0x2400);
    const std::string path = write_temp_file("overlapping.dll", file.data());
    const RunResult run = run_quillon({"--hashes", "--color", "never", path});
    const std::string digest = md5_hex(slice(file.data(), 0x400, 0x2400));
    // The repeated byte 0x11 gives entropy 0.00. The row for .c still shows its offset and size,
    // with the reason in place of the digest.
    EXPECT_NE(
        run.out.find(
            "    .a        0x00000400       8192 " + digest +
            " 0.00\n"
            "    .b        0x00000400       8192 " +
            digest +
            " 0.00\n"
            "    .c        0x00000400       8192 (not read: the sections' raw data pass twice the file's size)\n"),
        std::string::npos)
        << run.out;
    // A skipped section does not make the run fail.
    EXPECT_EQ(run.status, 0);
    const RunResult json = run_quillon({"--json", "--hashes", path});
    EXPECT_NE(json.out.find("{\"Name\":\".c\",\"offset\":1024,\"size\":8192,\"md5\":null,\"entropy\":null}"),
              std::string::npos)
        << json.out;
}

TEST(Hashes, AReportThatStopsEarlierHasNoBlock) {
    // An import directory whose descriptors run off the end of the file.
    Image image;
    // The fill byte is not zero, so no all-zero descriptor ends the import list before the data
    // runs out.
    image.add_section(".idata", 0x1000, std::vector<std::uint8_t>(0x200, 0x41), data_characteristics);
    image.import_rva = 0x1000;
    const std::string path = write_temp_file("stops.dll", image.build().data());
    const RunResult run = run_quillon({"--hashes", path});
    // The failed import read gives status 1 and ends the report before the hashes. In JSON an
    // error member appears and the hashes member is absent.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("Hashes"), std::string::npos);
    const RunResult json = run_quillon({"--json", "--hashes", path});
    EXPECT_EQ(json.out.find("\"hashes\""), std::string::npos);
    EXPECT_NE(json.out.find("\"error\""), std::string::npos);
}

}  // namespace
}  // namespace testpe
