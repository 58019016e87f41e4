// The JSON report as a stream of events, for a reader that builds values of
// its own from them (the Python module's objects) rather than reading the
// text back. The JSON sink sends each event once its bytes are written, so
// the values built are the document written, member for member, and stop
// where it stops.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillon {

class JsonEvents {
public:
    virtual ~JsonEvents() = default;
    virtual void begin_object() = 0;
    virtual void end_object() = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    // A member name of the tool's own (ASCII).
    virtual void key(std::string_view name) = 0;
    // A string value, as the JSON holds it once unescaped: always UTF-8.
    virtual void string(std::string_view utf8) = 0;
    virtual void uint(std::uint64_t value) = 0;
    // A number spelled by the tool ("7.99"), as the JSON writes it.
    virtual void number_text(std::string_view digits) = 0;
    virtual void boolean(bool value) = 0;
    virtual void null() = 0;
    // Where the events stand, and a return there: the sink takes back an
    // element that would pass the report's budget, so the values built stop
    // where the text stops.
    virtual std::uint64_t position() const = 0;
    virtual void return_to(std::uint64_t position) = 0;
};

}  // namespace quillon
