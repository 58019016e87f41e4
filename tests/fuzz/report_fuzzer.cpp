// libFuzzer target: the whole report of an image held in memory, in every
// combination of the options that change what is read or written.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/fatal.h"
#include "image/image_buffer.h"
#include "report/report.h"
#include "report/style.h"

namespace {

struct RunEnded {
    int status;
};

}  // namespace

namespace quillon {

// The program exits on a fatal error; here it ends only the current input.
// The report code is the program's own and holds no state between runs, so
// unwinding out of it leaves nothing behind.
void end_run(int status) { throw RunEnded{status}; }

}  // namespace quillon

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so any read past the end of the file is caught.
    const quillon::ImageBuffer image = quillon::ImageBuffer::copy_of(data, size);
    for (const bool summary : {false, true}) {
        for (const bool color : {false, true}) {
            quillon::g_color = color;
            int status = 0;
            try {
                status = quillon::print_report(image, summary);
            } catch (const RunEnded& ended) {
                status = ended.status;
            }
            if (status != 0 && status != 1) __builtin_trap();
        }
    }
    std::fflush(stdout);
    return 0;
}
