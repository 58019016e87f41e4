#include "report/text_sink.h"

#include <charconv>
#include <limits>

#include "image/failure.h"
#include "image/image_buffer.h"
#include "report/demangle.h"
#include "report/escape.h"
#include "report/hex_digits.h"

namespace quillon {
namespace {

// Names up to this size are escaped into the line at once; longer ones are
// escaped and written in pieces of this size.
constexpr std::size_t piece_size = 32 * 1024;
// So that name() copies a demangled form at once: it lives no longer than symbol().
static_assert(demangled_room <= piece_size);

}  // namespace

std::uint64_t report_budget(std::uint64_t file_size) {
    constexpr std::uint64_t base = 16 * 1024 * 1024;
    constexpr std::uint64_t per_byte = 64;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (file_size > (most - base) / per_byte) return most;
    return base + per_byte * file_size;
}

void TextSink::start_file(std::uint64_t file_size) {
    budget_ = report_budget(file_size);
    written_ = 0;
    line_.clear();
    long_names_.clear();
    long_length_ = 0;
    line_begun_ = false;
}

TextSink& TextSink::begin(Style style) {
    if (color_) line_.append(style_sequence(style));
    return *this;
}

TextSink& TextSink::end() {
    if (color_) line_.append(reset_sequence);
    return *this;
}

TextSink& TextSink::hex(std::uint64_t value, int digits) {
    char text[16];
    const auto stop = std::to_chars(text, text + sizeof text, value, 16).ptr;
    const auto length = static_cast<int>(stop - text);
    line_.append("0x");
    if (digits > length) line_.append(static_cast<std::size_t>(digits - length), '0');
    line_.append(text, stop);
    return *this;
}

TextSink& TextSink::decimal(std::uint64_t value, int width) {
    char digits[20];
    const auto stop = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<int>(stop - digits);
    if (width > length) line_.append(static_cast<std::size_t>(width - length), ' ');
    line_.append(digits, stop);
    return *this;
}

TextSink& TextSink::name(std::string_view bytes) {
    if (bytes.size() <= piece_size) {
        // Read once and escaped from the copy: bytes that change under the
        // report (a mapped file rewritten) cannot slip past the escape.
        copy_.assign(bytes);
        append_inert(line_, copy_);
    } else {
        long_names_.push_back({line_.size(), bytes});
        long_length_ += inert_length(bytes);
    }
    spill_if_long();
    return *this;
}

TextSink& TextSink::symbol(std::string_view bytes) {
    name(bytes);
    if (demangle_meter_ == nullptr) return *this;
    if (const std::optional<std::string> demangled = demangle(bytes, *demangle_meter_)) {
        text(" (").name(*demangled).text(")");
    }
    return *this;
}

TextSink& TextSink::hex_bytes(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (bytes.size() <= piece_size / 2) {
        append_hex(line_, text);
    } else {
        long_names_.push_back({line_.size(), text, true});
        long_length_ += 2 * std::uint64_t{bytes.size()};
    }
    spill_if_long();
    return *this;
}

TextSink& TextSink::padded_name(std::string_view bytes, std::size_t width) {
    const std::size_t start = line_.size();
    copy_.assign(bytes);
    append_inert(line_, copy_);
    const std::size_t shown = line_.size() - start;
    if (shown < width) line_.append(width - shown, ' ');
    return *this;
}

void TextSink::end_line() {
    line_.push_back('\n');
    // Checked before the budget: a line made from vanished bytes says nothing.
    check_intact();
    if (!has_room(pending())) fail_line(RunFailure{Failure::ReportTooLarge, budget_});
    write_pending();
    line_begun_ = false;
}

void TextSink::charge(std::uint64_t bytes) {
    if (!has_room(bytes)) fail(Failure::ReportTooLarge, budget_);
    written_ += bytes;
}

void TextSink::own_line(std::string_view text) {
    line_.clear();
    long_names_.clear();
    long_length_ = 0;
    write(text);
    write("\n");
    line_begun_ = false;
}

// What ends a line begun when it fails: a style may be open in it.
std::string_view TextSink::line_end_on_failure() const { return color_ ? "\x1b[0m\n" : "\n"; }

void TextSink::spill() {
    check_intact();
    // Room kept for what ends the line if it fails later.
    if (!has_room(pending() + line_end_on_failure().size())) {
        fail_line(RunFailure{Failure::ReportTooLarge, budget_});
    }
    write_pending();
    line_begun_ = true;
}

void TextSink::write_pending() {
    std::size_t done = 0;
    for (const LongName& long_name : long_names_) {
        write(std::string_view(line_).substr(done, long_name.at - done));
        done = long_name.at;
        const auto put = [this](std::string_view piece) { write(piece); };
        if (long_name.hex) {
            write_hex(long_name.bytes, scratch_, piece_size, put);
        } else {
            write_inert(long_name.bytes, copy_, scratch_, piece_size, put);
        }
    }
    write(std::string_view(line_).substr(done));
    if (!long_names_.empty()) {
        // The name was read again while it was written.
        check_intact();
        long_names_.clear();
        long_length_ = 0;
    }
    line_.clear();
}

void TextSink::check_intact() {
    try {
        check_image_intact();
    } catch (const RunFailure& failure) {
        fail_line(failure);
    }
}

void TextSink::fail_line(const RunFailure& failure) {
    line_.clear();
    long_names_.clear();
    long_length_ = 0;
    if (line_begun_ && failure.kind != Failure::WriteFailed) {
        // What was written of the line ends like a line, in the room the
        // budget kept for it.
        line_begun_ = false;
        write(line_end_on_failure());
    }
    throw failure;
}

void TextSink::write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (output_ != nullptr) {
        const std::size_t taken = output_->write(bytes.data(), bytes.size());
        written_ += taken;
        if (taken != bytes.size()) fail(Failure::WriteFailed);
        return;
    }
#if defined(__GLIBC__)
    // Single-threaded: the stream's lock is pure cost here.
    const std::size_t put = fwrite_unlocked(bytes.data(), 1, bytes.size(), out_);
#else
    const std::size_t put = std::fwrite(bytes.data(), 1, bytes.size(), out_);
#endif
    written_ += put;
    if (put != bytes.size()) fail(Failure::WriteFailed);
}

void TextSink::flush() {
    if (output_ != nullptr) {
        if (!output_->flush()) fail(Failure::WriteFailed);
        return;
    }
    if (std::fflush(out_) != 0 || std::ferror(out_)) fail(Failure::WriteFailed);
}

}  // namespace quillon
