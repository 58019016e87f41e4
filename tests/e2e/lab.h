// A laboratory image for the blocks of --all: one read-only section ".d"
// whose bytes a test fills, data directories pointed into it, and a patch
// on the built file; and the report's text from a block's heading on.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/expect.h"
#include "support/pe_builder.h"
#include "support/run_process.h"

namespace testpe {

// One section ".d" holding RVAs [0x1000, 0x2000) at file offsets
// [0x400, 0x1400).
constexpr std::uint32_t section_rva = 0x1000;
constexpr std::size_t at(std::uint32_t rva) { return rva - section_rva; }

struct Lab {
    Image image;
    Bytes data;
    std::vector<std::pair<unsigned, std::uint32_t>> directories;  // slot, RVA
    std::vector<std::pair<unsigned, std::uint32_t>> sizes;        // slot, Size
    std::function<void(Bytes&)> patch = [](Bytes&) {};            // on the built file

    std::vector<std::uint8_t> build() {
        data.resize(0x1000);
        // Read-only, so that the entry point in it draws no warning.
        image.add_section(".d", section_rva, data.data(), rdata_characteristics);
        Bytes file = image.build();
        const std::size_t table = image.optional_header_offset() +
                                  (image.pe32_plus ? optional_field::DataDirectory64 : optional_field::DataDirectory32);
        for (const auto& [slot, rva] : directories) file.put_u32(table + 8 * slot, rva);
        for (const auto& [slot, size] : sizes) file.put_u32(table + 8 * slot + 4, size);
        patch(file);
        return file.data();
    }
};

// The text from `marker` on, of the report of `bytes` with --all.
struct Tail {
    std::string text;
    std::string err;
    int status;
};
inline Tail tail_of(const std::vector<std::uint8_t>& bytes, const std::string& marker) {
    const RunResult r = run_quillon({"--all", "--color", "never", write_temp_file("full.dll", bytes)});
    const std::size_t start = r.out.find(marker);
    EXPECT_NE(start, std::string::npos) << r.out;
    return {start == std::string::npos ? r.out : r.out.substr(start), r.err, r.status};
}

}  // namespace testpe
