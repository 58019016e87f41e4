// The report of an in-memory image, captured as text together with the
// failure that stopped it, if any: for the unit tests and the fuzz target.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "image/failure.h"
#include "image/image_buffer.h"
#include "report/report.h"
#include "report/text_sink.h"

namespace testpe {

struct CapturedReport {
    std::string text;
    std::optional<quillon::RunFailure> failure;
};

inline CapturedReport capture_report(const quillon::ImageBuffer& image, bool summary = false, bool color = false,
                                     quillon::RvaMap::Strategy mapping = quillon::RvaMap::Strategy::Automatic) {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_memstream(&buffer, &length);
    if (stream == nullptr) std::abort();
    CapturedReport captured;
    {
        quillon::TextSink out(stream, color);
        out.start_file(image.size());
        try {
            quillon::print_report(image, out, summary, mapping);
            out.flush();
        } catch (const quillon::RunFailure& failure) {
            captured.failure = failure;
        }
    }
    std::fclose(stream);
    captured.text.assign(buffer, length);
    std::free(buffer);
    return captured;
}

}  // namespace testpe
