// Microbenchmarks of the hot paths: bounded access, address mapping, string
// reads and line output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>

#include "image/image_buffer.h"
#include "image/pe_format.h"
#include "image/rva.h"
#include "image/rva_map.h"
#include "report/text_sink.h"
#include "support/adversarial.h"

namespace {

using quillon::ImageBuffer;

// Each image is built once per section count and kept for the life of the process, so repeated
// runs of a benchmark share it. References into a std::map survive later insertions, so one handed
// out earlier stays valid when another count is added.
const ImageBuffer& adversarial(std::uint32_t sections) {
    static std::map<std::uint32_t, ImageBuffer> images;
    auto it = images.find(sections);
    if (it == images.end()) {
        testpe::AdversarialSpec spec;
        spec.sections = sections;
        spec.imports = 10000;
        const testpe::Bytes bytes = testpe::adversarial_image(spec).build();
        it = images.emplace(sections, ImageBuffer::copy_of(bytes.data().data(), bytes.size())).first;
    }
    return it->second;
}

// The section table of an adversarial image: after the headers of its layout.
const std::uint8_t* section_table(const ImageBuffer& image) { return image.data() + 0x80 + 24 + 240; }

void BM_View(benchmark::State& state) {
    const ImageBuffer& image = adversarial(3);
    std::uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.view<quillon::pe::IMAGE_THUNK_DATA64>(offset));
        // Wrapping at size - 8 keeps each 8-byte read inside the image: with 1000 bytes the
        // offsets run 0, 8, up to 984, then 992 % 992 gives 0.
        offset = (offset + 8) % (image.size() - 8);
    }
}
BENCHMARK(BM_View);

void BM_MapScan(benchmark::State& state) {
    const auto count = static_cast<std::uint16_t>(state.range(0));
    const ImageBuffer& image = adversarial(count);
    // A fixed seed repeats the same addresses on every run, and BM_MapIndexed draws the same
    // sequence, so the two can be compared.
    std::mt19937 rng(1);
    for (auto _ : state) {
        // The addresses span 0x1000 bytes per section, starting at 0x1000: four sections give
        // 0x1000 to 0x4FFF.
        benchmark::DoNotOptimize(
            quillon::rva_to_offset(section_table(image), count, 0x1000 + rng() % (count * 0x1000u)));
    }
}
BENCHMARK(BM_MapScan)->Arg(4)->Arg(64)->Arg(4096)->Arg(65534);

void BM_MapIndexed(benchmark::State& state) {
    const auto count = static_cast<std::uint16_t>(state.range(0));
    const ImageBuffer& image = adversarial(count);
    // Built before the loop, so that only lookups are timed; BM_BuildIndex times the construction.
    const quillon::RvaMap map(section_table(image), count, quillon::RvaMap::Strategy::Indexed);
    std::mt19937 rng(1);
    for (auto _ : state) benchmark::DoNotOptimize(map.to_offset(0x1000 + rng() % (count * 0x1000u)));
}
BENCHMARK(BM_MapIndexed)->Arg(4)->Arg(64)->Arg(4096)->Arg(65534);

void BM_BuildIndex(benchmark::State& state) {
    const auto count = static_cast<std::uint16_t>(state.range(0));
    const ImageBuffer& image = adversarial(count);
    for (auto _ : state) {
        const quillon::RvaMap map(section_table(image), count, quillon::RvaMap::Strategy::Indexed);
        // Handing over the map's address keeps the compiler from dropping a map that nothing
        // reads. Its destruction is timed too.
        benchmark::DoNotOptimize(&map);
    }
}
BENCHMARK(BM_BuildIndex)->Arg(64)->Arg(65534);

void BM_CstringAt(benchmark::State& state) {
    const ImageBuffer& image = adversarial(3);
    // The subtraction is unsigned, so the image must be larger than 64 KiB.
    const std::uint64_t names = image.size() - 64 * 1024;  // among the hint/name records
    std::uint64_t offset = names;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillon::cstring_at(image, offset));
        // The odd stride starts reads at varying alignments, and the offset returns to the start
        // before it reaches the image's end.
        offset = offset + 17 < image.size() ? offset + 17 : names;
    }
}
BENCHMARK(BM_CstringAt);

void BM_LineOutput(benchmark::State& state) {
    // An export line, as the report builds it, into /dev/null through the
    // same 64 KiB buffer as a redirected report.
    std::FILE* null = std::fopen("/dev/null", "w");
    // The buffer has to be set before anything is written to the stream.
    std::setvbuf(null, nullptr, _IOFBF, 1 << 16);
    quillon::TextSink out(null, false);
    // The 64-bit type is needed: shifting a plain int by 40 is undefined.
    out.start_file(std::uint64_t{1} << 40);
    std::uint32_t ordinal = 1;
    for (auto _ : state) {
        out.text("  ")
            .begin(quillon::Style::Minor)
            .text("[")
            .decimal(ordinal++, 4)
            .text("]")
            .end()
            .text(" ")
            .begin(quillon::Style::Decoded)
            .name("export_0012345")
            .end()
            .end_line();
    }
    std::fclose(null);
}
BENCHMARK(BM_LineOutput);

}  // namespace

// Stays outside the unnamed namespace, as it defines the program's main.
BENCHMARK_MAIN();
