// The JSON report: one object per file on one line (JSON Lines), written by
// RapidJSON's streaming writer straight to standard output, so that memory
// does not grow with the number of entries. Like TextSink, it owns the
// budget, the file-state check and the write check; when a report stops, it
// closes what is open and adds an "error" member, so every file still yields
// one complete, valid object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/failure.h"
#include "report/json_events.h"
#include "report/report_output.h"

namespace quillon {

class ReadMeter;

// The version of the documented schema (docs/quillon.schema.json).
inline constexpr unsigned json_schema_version = 5;

class JsonSink {
public:
    explicit JsonSink(std::FILE* out);
    explicit JsonSink(ReportOutput& output);
    // Also sends every value written, once written, to `events`: the same
    // document for a reader that builds objects from it. The text still goes
    // to `output`, as the budget is counted in its bytes.
    JsonSink(ReportOutput& output, JsonEvents& events);
    ~JsonSink();
    JsonSink(const JsonSink&) = delete;
    JsonSink& operator=(const JsonSink&) = delete;

    // Opens the object of one file: schema_version and path.
    void begin_file(std::string_view path);
    // Ends the object of the file or member before, and opens that of a
    // member of the same file (an archive's), with what is left of its
    // budget: a file and everything in it share one budget. The member's
    // messages name it as `path_in_messages`.
    void begin_member_file(std::string_view path, std::string_view path_in_messages);
    // The file's size, and with it the report's budget (a member's size
    // leaves the budget as it is).
    void set_file_size(std::uint64_t size);
    // Closes every open object and array but the file's own, then adds
    // "error": {kind, message, offset?}. Written in the room that every
    // value before it left, so the line never passes the budget.
    void record_failure(const RunFailure& failure, std::string_view message);
    // The same for a member of a file whose report goes on: only where it
    // fits beside the room still kept for the file's own error, else the
    // ReportTooLarge failure, with nothing written.
    void record_member_failure(const RunFailure& failure, std::string_view message);
    // Counts `bytes` written elsewhere for this file (its messages on
    // standard error) against its budget; the ReportTooLarge failure when
    // they do not fit.
    void charge(std::uint64_t bytes);
    // Closes the file's object and ends its line.
    void end_file();

    // The block whose structures are read next, before its member is
    // written (a header being loaded): the error member names it.
    void reading(std::string_view block) { reading_.assign(block); }

    // A member name of the tool's own: ASCII that needs no escape in JSON.
    JsonSink& key(std::string_view name);
    JsonSink& uint(std::uint64_t value);
    // A 64-bit field, which many JSON readers cannot hold exactly, as a
    // string of "0x" and 16 lowercase hex digits.
    JsonSink& hex64(std::uint64_t value);
    // A text of the tool's own (ASCII).
    JsonSink& text(std::string_view ascii);
    // Bytes from the file in their inert form: lossless, always UTF-8.
    JsonSink& name(std::string_view bytes);
    // Bytes from the file as a string of lowercase hex digits, written in
    // pieces however long.
    JsonSink& hex_bytes(std::span<const std::uint8_t> bytes);
    JsonSink& null();
    // name() of the bytes, or null where there are none.
    JsonSink& name_or_null(const std::optional<std::string_view>& bytes);
    // The member `member` holding a symbol's name, name_or_null() of the
    // bytes; with demangling on, then the member `member`_demangled: the
    // demangled form of a C++ name, null for any other name or none.
    JsonSink& symbol(std::string_view member, const std::optional<std::string_view>& bytes);
    // --demangle: symbol() writes the demangled members, their work charged
    // to `meter` (the file's); null for none.
    void set_demangle(const ReadMeter* meter) { demangle_meter_ = meter; }
    // text() of a text of the tool's own, or null for none (a value no table names).
    JsonSink& text_or_null(const char* ascii);
    // An array of texts of the tool's own (flag names).
    JsonSink& texts(const std::vector<std::string>& ascii);
    JsonSink& boolean(bool value);
    // A number written as the tool spelled it ("7.99"): digits of its own.
    JsonSink& number_text(std::string_view digits);
    JsonSink& begin_object();
    JsonSink& end_object();
    JsonSink& begin_array();
    JsonSink& end_array();

    // Writes out what is buffered; throws WriteFailed when it cannot.
    void flush();

    class Writer;  // RapidJSON's writer on the sink's output
    // Where the writer stands between two values, to take back the value
    // written after it (nothing may have been drained since).
    struct WriterMark {
        std::size_t buffered;
        std::size_t levels;
        std::size_t values;  // of the innermost open container
        bool has_root;
        std::uint64_t drains;  // how often the writer had drained its buffer
    };
    // The same for the whole sink: the writer, the open containers and the
    // events sent.
    struct Mark {
        WriterMark writer;
        std::size_t open;
        std::uint64_t events;
    };

private:
    // Before every element of every array, whoever writes it: the mapped
    // file must be intact.
    void before_value() {
        if (!open_.empty() && open_.back()) entry();
    }
    void entry();
    void open_file_object(std::string_view path, std::string_view path_in_messages);
    // What ending the report may still write: the null of a key left
    // waiting, the closers, the error member and the line's end.
    std::uint64_t closing_room() const;
    // Whether `more` bytes fit in the budget beside the closing room.
    bool has_room(std::uint64_t more) const;
    Mark mark() const;
    // After every value: one that took the output into the closing room is
    // taken back, with the array element it is part of (the outermost one
    // still open, or the innermost where the outer one no longer sits whole
    // in the buffer), and the report stops with
    // ReportTooLarge. So no line ever passes its budget, its error member
    // included, and no element is written in part for want of room.
    void within_budget(const Mark& value);
    [[noreturn]] void stop_over_budget(const Mark& value);
    void take_back(const Mark& mark);
    // After a container closes: the elements it held are closed too.
    void close_elements();

    std::unique_ptr<Writer> writer_;
    JsonEvents* events_ = nullptr;
    std::vector<bool> open_;  // the open containers, true for an array
    std::uint64_t budget_ = 0;
    std::uint64_t charged_ = 0;     // bytes of the file's messages
    std::uint64_t error_room_ = 0;  // the most an error member may take
    bool closing_ = false;          // writing the error member and closers
    bool member_ = false;           // the object is an archive member's
    // Where the outermost and the innermost array elements still open began.
    Mark outer_{}, inner_{};
    bool outer_open_ = false, inner_open_ = false;
    Mark key_{};  // where the latest key began
    const ReadMeter* demangle_meter_ = nullptr;
    std::string copy_;  // a name's bytes, read once from the file
    std::string scratch_;
    std::string reading_;  // the block being read, for the error member
};

// The stable name of a failure in the "error" member.
const char* failure_kind_name(Failure kind);

}  // namespace quillon
