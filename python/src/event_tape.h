// The events of one file's JSON report, recorded without Python: a worker
// thread fills a tape with the interpreter's lock released, and the thread
// that holds the lock turns it into objects afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/json_events.h"

namespace quillon::python {

class EventTape final : public JsonEvents {
public:
    enum class Kind : std::uint8_t {
        BeginObject,
        EndObject,
        BeginArray,
        EndArray,
        Key,
        String,
        Uint,
        NumberText,
        True,
        False,
        Null
    };
    // A text's event holds its offset into the tape's text and its length;
    // a number's, the number.
    struct Event {
        Kind kind;
        std::uint64_t value;
        std::uint64_t size;
    };

    void begin_object() override { events_.push_back({Kind::BeginObject, 0, 0}); }
    void end_object() override { events_.push_back({Kind::EndObject, 0, 0}); }
    void begin_array() override { events_.push_back({Kind::BeginArray, 0, 0}); }
    void end_array() override { events_.push_back({Kind::EndArray, 0, 0}); }
    void key(std::string_view name) override { add_text(Kind::Key, name); }
    void string(std::string_view utf8) override { add_text(Kind::String, utf8); }
    void uint(std::uint64_t value) override { events_.push_back({Kind::Uint, value, 0}); }
    void number_text(std::string_view digits) override { add_text(Kind::NumberText, digits); }
    void boolean(bool value) override { events_.push_back({value ? Kind::True : Kind::False, 0, 0}); }
    void null() override { events_.push_back({Kind::Null, 0, 0}); }
    std::uint64_t position() const override { return events_.size(); }
    void return_to(std::uint64_t position) override {
        const auto kept = static_cast<std::size_t>(position);
        for (std::size_t i = kept; i < events_.size(); ++i) {
            const Kind kind = events_[i].kind;
            if (kind == Kind::Key || kind == Kind::String || kind == Kind::NumberText) {
                text_.resize(static_cast<std::size_t>(events_[i].value));
                break;
            }
        }
        events_.resize(kept);
    }

    const std::vector<Event>& events() const { return events_; }
    std::string_view text_of(const Event& event) const {
        return std::string_view(text_).substr(static_cast<std::size_t>(event.value),
                                              static_cast<std::size_t>(event.size));
    }
    // The memory the tape holds, for the bound on reports held ahead.
    std::size_t memory() const { return events_.capacity() * sizeof(Event) + text_.capacity(); }
    void clear() {
        events_ = std::vector<Event>();
        text_ = std::string();
    }

private:
    void add_text(Kind kind, std::string_view text) {
        events_.push_back({kind, text_.size(), text.size()});
        text_.append(text);
    }

    std::vector<Event> events_;
    std::string text_;
};

}  // namespace quillon::python
