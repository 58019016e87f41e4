#include "report/json_sink.h"

#include "report/failure_message.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cstdio>
#include <limits>

#include "image/image_buffer.h"
#include "report/demangle.h"
#include "report/escape.h"
#include "report/hex_digits.h"
#include "report/text_sink.h"

namespace quillon {
namespace {

constexpr std::size_t piece_size = 32 * 1024;
// What is collected before it goes to the file in one write.
constexpr std::size_t drain_size = 64 * 1024;
// The most of one array element held back from the file, so that an element
// that passes the budget can be taken back whole.
constexpr std::size_t element_held = 1024 * 1024;

// Bytes whose inert form is themselves and that JSON needs no escape for:
// the common case of a name, written without a copy.
bool plain_text(std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '\\') return false;
    }
    return true;
}

}  // namespace

// RapidJSON's writer into a string buffer that the sink empties into the file
// between entries (RapidJSON's fastest output), with one addition: a string
// value written in pieces, each escaped by RapidJSON itself, so that a name of
// any length is never held whole.
class JsonSink::Writer : public rapidjson::Writer<rapidjson::StringBuffer> {
public:
    explicit Writer(std::FILE* out) : out_(out) { Reset(buffer_); }
    explicit Writer(ReportOutput& output) : out_(nullptr), output_(&output) { Reset(buffer_); }

    void restart() {
        Reset(buffer_);
        written_ = 0 - static_cast<std::uint64_t>(buffer_.GetSize());
    }
    std::uint64_t produced() const { return written_ + buffer_.GetSize(); }
    void drain() {
        const std::size_t size = buffer_.GetSize();
        if (size == 0) return;
        const std::size_t put = output_ != nullptr ? output_->write(buffer_.GetString(), size)
                                                   : std::fwrite(buffer_.GetString(), 1, size, out_);
        buffer_.Clear();
        ++drains_;
        written_ += put;
        if (put != size) fail(Failure::WriteFailed);
    }
    void drain_if_large() {
        if (buffer_.GetSize() >= drain_size) drain();
    }
    void put(char c) { buffer_.Put(c); }

    WriterMark mark() const {
        const std::size_t values = level_stack_.Empty() ? 0 : level_stack_.template Top<Level>()->valueCount;
        return {buffer_.GetSize(), level_stack_.GetSize(), values, hasRoot_, drains_};
    }
    // Takes back what was written since `mark`, which must still be in the
    // buffer, in containers open then or opened since.
    void undo(const WriterMark& mark) {
        buffer_.Pop(buffer_.GetSize() - mark.buffered);
        while (level_stack_.GetSize() > mark.levels) level_stack_.template Pop<Level>(1);
        if (!level_stack_.Empty()) level_stack_.template Top<Level>()->valueCount = mark.values;
        hasRoot_ = mark.has_root;
    }
    // A key in the open object whose value never came: a failure struck
    // between them.
    bool key_waiting() const {
        if (level_stack_.Empty()) return false;
        const Level* level = level_stack_.template Top<Level>();
        return !level->inArray && level->valueCount % 2 == 1;
    }

    // A member name of the tool's own: plain ASCII that needs no escape, so
    // it is put between RapidJSON's quotes as it is. Keys are the most
    // frequent strings of the report.
    void plain_key(std::string_view name) {
        Prefix(rapidjson::kStringType);
        char* out = buffer_.Push(name.size() + 2);
        out[0] = '"';
        name.copy(out + 1, name.size());
        out[name.size() + 1] = '"';
        EndValue(true);
    }

    // A string value written piece by piece; `room(size)` says whether a
    // piece escaped to `size` bytes (and the closing quote) may still be
    // written. Once one may not, the string is closed where it is and the
    // call yields false.
    template <typename Pieces, typename Room>
    bool string_in_pieces(Pieces&& pieces, Room&& room) {
        Prefix(rapidjson::kStringType);
        buffer_.Put('"');
        bool whole = true;
        pieces([&](std::string_view piece) {
            if (!whole) return;
            escaped_.Clear();
            rapidjson::Writer<rapidjson::StringBuffer> piece_writer(escaped_);
            piece_writer.String(piece.data(), static_cast<rapidjson::SizeType>(piece.size()));
            // Everything between the quotes that RapidJSON put around it.
            const std::size_t size = escaped_.GetSize() - 2;
            if (!room(size + 1)) {
                whole = false;
                return;
            }
            const char* text = escaped_.GetString();
            for (std::size_t i = 1; i + 1 < escaped_.GetSize(); ++i) buffer_.Put(text[i]);
            drain_if_large();
        });
        buffer_.Put('"');
        EndValue(true);
        return whole;
    }

private:
    std::FILE* out_;
    ReportOutput* output_ = nullptr;  // instead of out_
    rapidjson::StringBuffer buffer_;
    rapidjson::StringBuffer escaped_;
    std::uint64_t written_ = 0;
    std::uint64_t drains_ = 0;
};

JsonSink::JsonSink(std::FILE* out) : writer_(std::make_unique<Writer>(out)) {}
JsonSink::JsonSink(ReportOutput& output) : writer_(std::make_unique<Writer>(output)) {}
JsonSink::JsonSink(ReportOutput& output, JsonEvents& events)
    : writer_(std::make_unique<Writer>(output)), events_(&events) {}
JsonSink::~JsonSink() = default;

void JsonSink::begin_file(std::string_view path) {
    writer_->restart();
    charged_ = 0;
    budget_ = std::numeric_limits<std::uint64_t>::max();
    member_ = false;
    open_file_object(path, path);
}

void JsonSink::begin_member_file(std::string_view path, std::string_view path_in_messages) {
    end_file();
    member_ = true;
    open_file_object(path, path_in_messages);
}

void JsonSink::open_file_object(std::string_view path, std::string_view path_in_messages) {
    open_.clear();
    closing_ = false;
    // The error member: its keys and kind, a message of the tool's own
    // (which names the path for some failures: each byte's inert form at
    // most doubled by JSON's escapes) and the block's name.
    error_room_ = 512 + 2 * inert_length(path_in_messages);
    begin_object();
    key("schema_version").uint(json_schema_version);
    key("path").name(path);
    reading_.clear();
}

void JsonSink::set_file_size(std::uint64_t size) {
    key("size").uint(size);
    if (!member_) budget_ = report_budget(size);
    reading_.clear();
}

std::uint64_t JsonSink::closing_room() const {
    // The null of a key left waiting, a closer for each open container,
    // the error member and the line's end.
    return 4 + open_.size() + error_room_ + 1;
}

bool JsonSink::has_room(std::uint64_t more) const {
    const std::uint64_t used = writer_->produced() + charged_;
    const std::uint64_t needed = closing_room() + more;
    return needed <= budget_ && used <= budget_ - needed;
}

JsonSink::Mark JsonSink::mark() const {
    return {writer_->mark(), open_.size(), events_ != nullptr ? events_->position() : 0};
}

void JsonSink::take_back(const Mark& mark) {
    writer_->undo(mark.writer);
    open_.resize(mark.open);
    if (events_ != nullptr) events_->return_to(mark.events);
}

void JsonSink::within_budget(const Mark& value) {
    if (closing_ || has_room(0)) return;
    stop_over_budget(value);
}

void JsonSink::stop_over_budget(const Mark& value) {
    const std::uint64_t drains = writer_->mark().drains;
    if (outer_open_ && outer_.writer.drains == drains) {
        take_back(outer_);
    } else if (inner_open_ && inner_.writer.drains == drains) {
        take_back(inner_);
    } else if (value.writer.drains == drains) {
        // Outside any array element, or past one drained in part (a name
        // of many pieces): the value alone, and its key.
        take_back(value);
        if (writer_->key_waiting() && key_.writer.drains == drains) take_back(key_);
    }
    // Else a name of many pieces was cut where the bytes it was measured
    // by changed under it: it stays, closed, before the error member.
    outer_open_ = inner_open_ = false;
    fail(Failure::ReportTooLarge, budget_);
}

void JsonSink::charge(std::uint64_t bytes) {
    if (!has_room(bytes)) fail(Failure::ReportTooLarge, budget_);
    charged_ += bytes;
}

void JsonSink::record_failure(const RunFailure& failure, std::string_view message) {
    closing_ = true;
    // A member whose decoding failed after its key was written is null, so
    // that the object stays valid JSON.
    if (writer_->key_waiting()) null();
    while (open_.size() > 1) open_.back() ? end_array() : end_object();
    const std::string block = std::move(reading_);
    key("error").begin_object();
    key("kind").text(failure_kind_name(failure.kind));
    // The message without its "error: " and line end.
    std::string_view text = message;
    if (text.substr(0, 7) == "error: ") text.remove_prefix(7);
    // Its first line: the lines after it are the reason, a member of its own.
    text = text.substr(0, text.find('\n'));
    key("message").text(text);
    if (failure.kind == Failure::Offset) key("offset").uint(failure.value);
    if (failure.kind == Failure::CannotOpen) key("reason").text(open_reason(failure.value));
    key("block");
    block.empty() ? null() : this->text(block);
    end_object();
}

void JsonSink::end_file() {
    while (!open_.empty()) open_.back() ? end_array() : end_object();
    writer_->put('\n');
    writer_->drain();
}

void JsonSink::record_member_failure(const RunFailure& failure, std::string_view message) {
    // Room for this error member on top of the room kept for the one that
    // may still end the whole file's report.
    if (!has_room(error_room_ + 2 * message.size())) fail(Failure::ReportTooLarge, budget_);
    record_failure(failure, message);
}

void JsonSink::entry() {
    check_image_intact();
    // Inside an element, what it holds so far stays in the buffer up to a
    // point, so that the whole element can still be taken back.
    // Back in the outermost element's array, a new element begins.
    const bool outermost = !outer_open_ || open_.size() <= outer_.open;
    if (outermost || writer_->mark().buffered >= element_held) writer_->drain_if_large();
    const Mark here = mark();
    if (outermost) {
        outer_ = here;
        outer_open_ = true;
    }
    inner_ = here;
    inner_open_ = true;
}

void JsonSink::close_elements() {
    if (open_.size() < outer_.open) outer_open_ = false;
    if (open_.size() < inner_.open) inner_open_ = false;
}

JsonSink& JsonSink::key(std::string_view name) {
    // A member of the file's object is a block: what is being read now.
    if (open_.size() == 1) reading_.assign(name);
    key_ = mark();
    writer_->plain_key(name);
    within_budget(key_);
    if (events_ != nullptr) events_->key(name);
    return *this;
}

JsonSink& JsonSink::uint(std::uint64_t value) {
    before_value();
    const Mark mark = this->mark();
    writer_->Uint64(value);
    within_budget(mark);
    if (events_ != nullptr) events_->uint(value);
    return *this;
}

JsonSink& JsonSink::hex64(std::uint64_t value) {
    before_value();
    char digits[16];
    const auto stop = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    std::string text = "0x";
    text.append(static_cast<std::size_t>(16 - (stop - digits)), '0');
    text.append(digits, stop);
    const Mark mark = this->mark();
    writer_->String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    within_budget(mark);
    if (events_ != nullptr) events_->string(text);
    return *this;
}

JsonSink& JsonSink::text(std::string_view ascii) {
    before_value();
    const Mark mark = this->mark();
    writer_->String(ascii.data(), static_cast<rapidjson::SizeType>(ascii.size()));
    within_budget(mark);
    if (events_ != nullptr) events_->string(ascii);
    return *this;
}

JsonSink& JsonSink::name(std::string_view bytes) {
    before_value();
    if (bytes.size() <= piece_size) {
        // Read once: the test and the write see the same bytes, however the
        // file's (or a caller's buffer's) bytes change meanwhile.
        copy_.assign(bytes);
        std::string_view shown = copy_;
        if (!plain_text(copy_)) {
            scratch_.clear();
            append_inert(scratch_, copy_);
            shown = scratch_;
        }
        const Mark mark = this->mark();
        writer_->String(shown.data(), static_cast<rapidjson::SizeType>(shown.size()));
        within_budget(mark);
        if (events_ != nullptr) events_->string(shown);
        return *this;
    }
    // Measured first, so that a name that would pass the budget is not
    // begun; its pieces are checked again as they are written, as the bytes
    // may change between the two reads.
    const Mark before = mark();
    // Its quotes and the comma or colon before it.
    if (!has_room(inert_json_length(bytes) + 3)) stop_over_budget(before);
    std::string whole;  // for the events, which take a string whole
    const bool written = writer_->string_in_pieces(
        [&](auto&& put) {
            write_inert(bytes, copy_, scratch_, piece_size, [&](std::string_view piece) {
                put(piece);
                if (events_ != nullptr) whole.append(piece);
            });
        },
        [&](std::uint64_t size) { return has_room(size); });
    check_image_intact();  // the name was read again while it was written
    if (!written) stop_over_budget(before);
    if (events_ != nullptr) events_->string(whole);
    return *this;
}

JsonSink& JsonSink::hex_bytes(std::span<const std::uint8_t> bytes) {
    before_value();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (bytes.size() <= piece_size / 2) {
        scratch_.clear();
        append_hex(scratch_, text);
        const Mark mark = this->mark();
        writer_->String(scratch_.data(), static_cast<rapidjson::SizeType>(scratch_.size()));
        within_budget(mark);
        if (events_ != nullptr) events_->string(scratch_);
        return *this;
    }
    if (!has_room(2 * std::uint64_t{bytes.size()} + 3)) stop_over_budget(mark());
    std::string whole;
    writer_->string_in_pieces(
        [&](auto&& put) {
            write_hex(text, scratch_, piece_size / 2, [&](std::string_view piece) {
                put(piece);
                if (events_ != nullptr) whole.append(piece);
            });
        },
        [](std::uint64_t) { return true; });
    if (events_ != nullptr) events_->string(whole);
    return *this;
}

JsonSink& JsonSink::number_text(std::string_view digits) {
    before_value();
    const Mark mark = this->mark();
    writer_->RawValue(digits.data(), digits.size(), rapidjson::kNumberType);
    within_budget(mark);
    if (events_ != nullptr) events_->number_text(digits);
    return *this;
}

JsonSink& JsonSink::null() {
    before_value();
    const Mark mark = this->mark();
    writer_->Null();
    within_budget(mark);
    if (events_ != nullptr) events_->null();
    return *this;
}

JsonSink& JsonSink::name_or_null(const std::optional<std::string_view>& bytes) { return bytes ? name(*bytes) : null(); }

JsonSink& JsonSink::symbol(std::string_view member, const std::optional<std::string_view>& bytes) {
    key(member).name_or_null(bytes);
    if (demangle_meter_ == nullptr) return *this;
    std::string demangled_member(member);
    demangled_member += "_demangled";
    key(demangled_member);
    const std::optional<std::string> demangled = bytes ? demangle(*bytes, *demangle_meter_) : std::nullopt;
    return demangled ? name(*demangled) : null();
}

JsonSink& JsonSink::text_or_null(const char* ascii) { return ascii != nullptr ? text(ascii) : null(); }

JsonSink& JsonSink::texts(const std::vector<std::string>& ascii) {
    begin_array();
    for (const std::string& one : ascii) text(one);
    return end_array();
}

JsonSink& JsonSink::boolean(bool value) {
    before_value();
    const Mark mark = this->mark();
    writer_->Bool(value);
    within_budget(mark);
    if (events_ != nullptr) events_->boolean(value);
    return *this;
}

JsonSink& JsonSink::begin_object() {
    before_value();
    const Mark mark = this->mark();
    writer_->StartObject();
    open_.push_back(false);
    within_budget(mark);
    if (events_ != nullptr) events_->begin_object();
    return *this;
}

JsonSink& JsonSink::end_object() {
    writer_->EndObject();
    if (events_ != nullptr) events_->end_object();
    open_.pop_back();
    close_elements();
    return *this;
}

JsonSink& JsonSink::begin_array() {
    before_value();
    const Mark mark = this->mark();
    writer_->StartArray();
    open_.push_back(true);
    within_budget(mark);
    if (events_ != nullptr) events_->begin_array();
    return *this;
}

JsonSink& JsonSink::end_array() {
    writer_->EndArray();
    if (events_ != nullptr) events_->end_array();
    open_.pop_back();
    close_elements();
    return *this;
}

void JsonSink::flush() { writer_->drain(); }

const char* failure_kind_name(Failure kind) {
    switch (kind) {
        case Failure::CannotOpen: return "cannot_open";
        case Failure::CannotRead: return "cannot_read";
        case Failure::TooLarge: return "too_large";
        case Failure::Offset: return "offset";
        case Failure::BadDosMagic: return "bad_dos_magic";
        case Failure::MissingPeSignature: return "missing_pe_signature";
        case Failure::Truncated: return "truncated";
        case Failure::Changed: return "changed";
        case Failure::ReportTooLarge: return "report_too_large";
        case Failure::WriteFailed: return "write_failed";
        case Failure::OutOfMemory: return "out_of_memory";
        case Failure::ReadBudget: return "read_budget";
    }
    return "unknown";
}

}  // namespace quillon
