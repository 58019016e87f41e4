// The one way report text reaches standard output. A line is built piece by
// piece and written whole by end_line(), which first checks that
//   - the file under the report is still as it was loaded (a line made from
//     bytes that vanished under a mapping is never printed),
//   - the line fits in what is left of the report's budget,
// and afterwards that the write succeeded. Each check that fails throws the
// RunFailure that the driver reports; the lines before it stay written.
// A line that grows past a mebibyte (thousands of names for one export) is
// written as it grows, after the same checks, so that memory never holds
// it whole; if it then fails, what was written of it is ended with "\n".
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/failure.h"
#include "report/report_output.h"
#include "report/style.h"

namespace quillon {

class ReadMeter;

// The most one file's report may take: 16 MiB plus 64 bytes per byte of the
// file. Only tables that repeat or overlap can reach it (a by-name import
// costs at least 7 bytes of the file, a section row 40), and those could
// otherwise make a report of gigabytes from a file of kilobytes.
std::uint64_t report_budget(std::uint64_t file_size);

class TextSink {
public:
    TextSink(std::FILE* out, bool color) : out_(out), color_(color) {}
    TextSink(ReportOutput& output, bool color) : out_(nullptr), output_(&output), color_(color) {}

    // Starts the report of a file of `file_size` bytes, with a fresh budget.
    void start_file(std::uint64_t file_size);

    // Pieces of the current line.
    TextSink& text(std::string_view literal) {
        line_.append(literal);
        spill_if_long();
        return *this;
    }
    TextSink& begin(Style style);  // nothing when colour is off
    TextSink& end();               // back to plain text
    TextSink& styled(Style style, std::string_view literal) { return begin(style).text(literal).end(); }
    // "0x" and `digits` lowercase hex digits, zero-padded, like "0x%08lx".
    TextSink& hex(std::uint64_t value, int digits);
    // Decimal, right-aligned in `width` columns like "%4u".
    TextSink& decimal(std::uint64_t value, int width = 0);
    // A name from the file in its inert form. Never copied whole: a long one
    // is measured now and escaped piece by piece as the line is written.
    TextSink& name(std::string_view bytes);
    // A symbol's name (an export's, an import's, a COFF symbol's) as name()
    // writes it; with demangling on, a C++ name is followed by its demangled
    // form in parentheses, in the inert form too: `?f@@YAXXZ (void __cdecl f(void))`.
    TextSink& symbol(std::string_view bytes);
    // --demangle: symbol() shows demangled forms, their work charged to
    // `meter` (the file's); null for none.
    void set_demangle(const ReadMeter* meter) { demangle_meter_ = meter; }
    // Bytes from the file as lowercase hex digits, never held whole.
    TextSink& hex_bytes(std::span<const std::uint8_t> bytes);
    // A short name in its inert form, then blanks up to `width` bytes, like "%-9s".
    TextSink& padded_name(std::string_view bytes, std::size_t width);
    // Ends the line with "\n" and writes it, or throws.
    void end_line();
    // Which block is read next: the text's messages do not say it.
    void reading(std::string_view) {}
    // A whole line of text made beforehand, in place of a report that failed
    // (the --oneline failure line): written as it is, past the budget and
    // whatever the file's state, as a message is.
    void own_line(std::string_view text);

    // Counts `bytes` written elsewhere for this file (its messages on
    // standard error) against its budget; the ReportTooLarge failure when
    // they do not fit.
    void charge(std::uint64_t bytes);

    // Writes out what is buffered; throws when the output refuses it.
    void flush();

private:
    struct LongName {
        std::size_t at;  // where in line_ it goes
        std::string_view bytes;
        bool hex = false;  // shown as hex digits, not in the inert form
    };
    std::uint64_t pending() const { return line_.size() + long_length_; }
    // Whether `bytes` more fit in the budget (an archive member's failure
    // line, written past it, may have used it up).
    bool has_room(std::uint64_t bytes) const { return written_ <= budget_ && bytes <= budget_ - written_; }
    void spill_if_long() {
        if (pending() > spill_size) spill();
    }
    // Writes out the line so far, which must leave room in the budget for
    // the line's end.
    void spill();
    // Writes line_ and the long names in place.
    void write_pending();
    // The state check, ending a line already begun when it fails.
    void check_intact();
    [[noreturn]] void fail_line(const RunFailure& failure);
    std::string_view line_end_on_failure() const;
    void write(std::string_view bytes);

    static constexpr std::uint64_t spill_size = std::uint64_t{1} << 20;

    std::FILE* out_;
    ReportOutput* output_ = nullptr;  // instead of out_
    bool color_;
    const ReadMeter* demangle_meter_ = nullptr;
    std::uint64_t budget_ = 0;
    std::uint64_t written_ = 0;  // bytes of this file's report written so far
    std::string line_;           // the line, without its long names
    std::uint64_t long_length_ = 0;
    std::vector<LongName> long_names_;
    std::string copy_;         // a name's bytes, read once from the file
    std::string scratch_;      // one piece of a long name
    bool line_begun_ = false;  // part of the current line is written
};

}  // namespace quillon
