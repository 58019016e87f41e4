#include "file_report.h"

#include <new>
#include <optional>

#include "image/image_buffer.h"
#include "pe/file_kind.h"
#include "report/archive_report.h"
#include "report/failure_message.h"
#include "report/json_sink.h"
#include "report/report.h"
#include "report/report_output.h"

namespace quillon::python {
namespace {

// The JSON text itself goes nowhere: the sink still writes it, as its
// length is what the report's budget counts.
class DiscardedOutput final : public ReportOutput {
public:
    std::size_t write(const char*, std::size_t size) override { return size; }
    bool flush() override { return true; }
};

// Bytes in memory belong to their Python object, which outlives the report.
void keep_bytes(std::uint8_t*, std::uint64_t) {}

}  // namespace

void report_file_events(const FileSource& source, ReportScope scope, JsonEvents& events) {
    DiscardedOutput output;
    JsonSink json(output, events);
    // Loaded before the object opens, as the command line does.
    std::optional<ImageBuffer> image;
    std::optional<RunFailure> load_failure;
    try {
        if (source.in_memory) {
            image.emplace(const_cast<std::uint8_t*>(source.bytes), source.size, keep_bytes);
        } else {
            image.emplace(load_image(source.path.c_str(), PathOrigin::Named));
        }
    } catch (const RunFailure& failure) {
        load_failure = failure;
    } catch (const std::bad_alloc&) {
        load_failure = RunFailure{Failure::OutOfMemory};
    }

    json.begin_file(source.path);
    std::uint64_t file_size = 0;
    const auto stop = [&](const RunFailure& failure) {
        json.record_failure(failure, failure_message(failure, source.path, file_size));
    };
    try {
        if (load_failure) throw *load_failure;
        file_size = image->size();
        try {
            json.set_file_size(file_size);
            if (file_kind(*image) == FileKind::Archive) {
                // An archive's own object: its members and its index. Each
                // member is a file of its own, which the command line
                // reports after it.
                archive_blocks(*image, scope, json);
            } else {
                write_json_report(*image, json, scope);
            }
        } catch (const RunFailure&) {
            // A failure that the file's bytes led to says nothing once those
            // bytes have changed: the change is what to report then.
            fail_unless_intact(mapped_file_final_state());
            throw;
        }
        fail_unless_intact(mapped_file_final_state());
    } catch (const RunFailure& failure) {
        stop(failure);
    } catch (const std::bad_alloc&) {
        stop(RunFailure{Failure::OutOfMemory});
    }
    json.end_file();
}

}  // namespace quillon::python
