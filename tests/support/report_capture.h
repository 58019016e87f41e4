// The report of an in-memory image, captured as text together with the
// failure that stopped it, if any: for the unit tests and the fuzz target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "image/failure.h"
#include "image/image_buffer.h"
#include "report/archive_report.h"
#include "report/json_sink.h"
#include "report/oneline.h"
#include "report/report.h"
#include "report/text_sink.h"
#include "support/memory_stream.h"

namespace testpe {

struct CapturedReport {
    std::string text;
    std::optional<quillon::RunFailure> failure;
    std::uint64_t reads = 0;  // bytes the decoders read for this report
};

inline CapturedReport capture_report(const quillon::ImageBuffer& image, bool summary = false, bool color = false,
                                     quillon::RvaMap::Strategy mapping = quillon::RvaMap::Strategy::Automatic,
                                     bool all = false, bool hashes = false, bool signatures = false,
                                     bool checks = false, bool demangle = false) {
    MemoryStream memory;
    std::FILE* stream = memory.file;
    CapturedReport captured;
    const std::uint64_t reads_before = image.meter().read();
    {
        quillon::TextSink out(stream, color);
        out.start_file(image.size());
        try {
            // With the checks, every one required, so that the requirement's line shows too.
            quillon::ReportScope scope{summary, all, hashes, signatures, checks, checks ? ~0u : 0u};
            scope.demangle = demangle;
            quillon::print_report(image, out, scope, mapping);
            out.flush();
        } catch (const quillon::RunFailure& failure) {
            captured.failure = failure;
        }
    }
    captured.text = memory.text();
    captured.reads = image.meter().read() - reads_before;
    return captured;
}

// The JSON object of an in-memory image, as the program writes it for a file
// whose report stops with `failure` (a fixed message stands for the text).
inline std::string capture_json(const quillon::ImageBuffer& image, bool summary = false,
                                quillon::RvaMap::Strategy mapping = quillon::RvaMap::Strategy::Automatic,
                                bool hashes = false, bool signatures = false, std::uint64_t* reads = nullptr,
                                bool checks = false, bool demangle = false) {
    const std::uint64_t reads_before = image.meter().read();
    MemoryStream memory;
    std::FILE* stream = memory.file;
    {
        quillon::JsonSink out(stream);
        out.begin_file("in-memory");
        try {
            out.set_file_size(image.size());
            quillon::ReportScope scope{summary, true, hashes, signatures, checks, checks ? ~0u : 0u};
            scope.demangle = demangle;
            quillon::write_json_report(image, out, scope, mapping);
        } catch (const quillon::RunFailure& failure) {
            out.record_failure(failure, "error: the report stopped\n");
        }
        out.end_file();
    }
    std::string text = memory.text();
    if (reads != nullptr) *reads = image.meter().read() - reads_before;
    return text;
}

// The --oneline line of an in-memory image with every column (--hashes,
// --signatures, --checks), or, when it fails, the line in its place.
inline CapturedReport capture_oneline(const quillon::ImageBuffer& image) {
    MemoryStream memory;
    std::FILE* stream = memory.file;
    CapturedReport captured;
    const std::uint64_t reads_before = image.meter().read();
    {
        quillon::TextSink out(stream, false);
        out.start_file(image.size());
        quillon::ReportScope scope;
        scope.oneline = scope.hashes = scope.signatures = scope.checks = true;
        scope.required = ~0u;
        try {
            quillon::write_oneline(image, "in-memory", scope, out);
        } catch (const quillon::RunFailure& failure) {
            captured.failure = failure;
            quillon::write_oneline_failure("in-memory", failure.kind, out);
        }
        out.flush();
    }
    captured.text = memory.text();
    captured.reads = image.meter().read() - reads_before;
    return captured;
}

// An archive's blocks and every member's report in full, text then JSON, as
// the program writes them, with --demangle when asked: a member that fails
// is passed over for the next, unless a budget stops the whole. The reads
// are the archive's, its members' (their demanglings too) included.
inline CapturedReport capture_archive(const quillon::ImageBuffer& archive, bool demangle = false) {
    MemoryStream memory;
    std::FILE* stream = memory.file;
    CapturedReport captured;
    const std::uint64_t reads_before = archive.meter().read();
    {
        quillon::TextSink text(stream, false);
        quillon::JsonSink json(stream);
        text.start_file(archive.size());
        quillon::ReportScope scope;
        scope.all = true;
        scope.demangle = demangle;
        try {
            quillon::archive_blocks(archive, scope, text);
            json.begin_file("in-memory");
            json.set_file_size(archive.size());
            quillon::archive_blocks(archive, scope, json);
            quillon::for_each_member_file(
                archive, [&](const quillon::ArchiveMember&, const quillon::ImageBuffer& piece) {
                    json.begin_member_file("in-memory", "in-memory(member)");
                    try {
                        quillon::print_report(piece, text, scope);
                        json.set_file_size(piece.size());
                        quillon::write_json_report(piece, json, scope);
                    } catch (const quillon::RunFailure& failure) {
                        if (failure.kind == quillon::Failure::ReportTooLarge ||
                            failure.kind == quillon::Failure::ReadBudget) {
                            throw;
                        }
                        json.record_member_failure(failure, "error: the member's report stopped\n");
                    }
                });
            json.end_file();
            text.flush();
        } catch (const quillon::RunFailure& failure) {
            captured.failure = failure;
        }
    }
    captured.text = memory.text();
    captured.reads = archive.meter().read() - reads_before;
    return captured;
}

}  // namespace testpe
