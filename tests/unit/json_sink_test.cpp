// The JSON sink's budget: every element of every array is checked, whoever
// writes it, and a report stops exactly where its output first passes the
// budget, with an "error" member that keeps the line valid JSON.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "image/failure.h"
#include "report/escape.h"
#include "report/json_events.h"
#include "report/json_sink.h"
#include "report/report_output.h"
#include "report/text_sink.h"
#include "support/memory_stream.h"

namespace quillon {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

using testpe::MemoryStream;

// An array of strings after a member of `opening_padding` bytes, written
// until the budget of an empty file (16 MiB) stops it: the number of
// elements written, and the line.
struct Filled {
    std::size_t elements = 0;
    std::string line;
};
Filled fill_until_stopped(std::size_t opening_padding, const std::string& element) {
    MemoryStream stream;
    Filled filled;
    {
        JsonSink out(stream.file);
        out.begin_file("p");
        out.set_file_size(0);
        out.key("padding").text(std::string(opening_padding, 'p'));
        out.key("names").begin_array();
        try {
            for (;;) {
                out.name(element);
                ++filled.elements;
            }
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.kind, Failure::ReportTooLarge);
            EXPECT_EQ(failure.value, 16 * MiB);
            out.record_failure(failure, "error: report too large\n");
        }
        out.end_file();
    }
    filled.line = stream.text();
    return filled;
}

// The events a sink sends, written again as JSON by RapidJSON: what a reader
// of the events builds, in a form to compare with the sink's own text. Kept
// as a list until then, as the sink may take the latest ones back.
class EventsAsJson final : public JsonEvents {
public:
    void begin_object() override {
        add([](Writer& w) { w.StartObject(); });
    }
    void end_object() override {
        add([](Writer& w) { w.EndObject(); });
    }
    void begin_array() override {
        add([](Writer& w) { w.StartArray(); });
    }
    void end_array() override {
        add([](Writer& w) { w.EndArray(); });
    }
    void key(std::string_view name) override {
        add([text = std::string(name)](Writer& w) { w.Key(text.data(), size_of(text)); });
    }
    void string(std::string_view utf8) override {
        add([text = std::string(utf8)](Writer& w) { w.String(text.data(), size_of(text)); });
    }
    void uint(std::uint64_t value) override {
        add([value](Writer& w) { w.Uint64(value); });
    }
    void number_text(std::string_view digits) override {
        add([text = std::string(digits)](Writer& w) { w.RawValue(text.data(), text.size(), rapidjson::kNumberType); });
    }
    void boolean(bool value) override {
        add([value](Writer& w) { w.Bool(value); });
    }
    void null() override {
        add([](Writer& w) { w.Null(); });
    }
    std::uint64_t position() const override { return events_.size(); }
    void return_to(std::uint64_t position) override { events_.resize(static_cast<std::size_t>(position)); }
    std::string text() const {
        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        for (const auto& event : events_) event(writer);
        return std::string(buffer.GetString(), buffer.GetSize());
    }

private:
    using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
    static rapidjson::SizeType size_of(std::string_view text) { return static_cast<rapidjson::SizeType>(text.size()); }
    void add(std::function<void(Writer&)> event) { events_.push_back(std::move(event)); }
    std::vector<std::function<void(Writer&)>> events_;
};

class StringOutput final : public ReportOutput {
public:
    std::size_t write(const char* bytes, std::size_t size) override {
        text.append(bytes, size);
        return size;
    }
    bool flush() override { return true; }
    std::string text;
};

rapidjson::Document parsed(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    EXPECT_FALSE(document.HasParseError()) << text.substr(0, 200);
    return document;
}

// The room a line keeps for its end while two containers are open (the
// file's object and one array) and the path is "p": the null of a waiting
// key, two closers, the error member (512 bytes and twice the path) and the
// line's end.
constexpr std::size_t closing_room_of_p = 4 + 2 + (512 + 2) + 1;

TEST(JsonSink, AnElementIsWrittenOnlyWhereItAndTheLinesEndFitInTheBudget) {
    // {"schema_version":5,"path":"p","size":0,"padding":"...","names":[
    // then "e..." and ,"e..." of MiB - 2 and MiB - 1 bytes: with the
    // padding below, fifteen elements bring the output to the budget less
    // the room for the line's end, exactly.
    const std::string element(MiB - 4, 'e');
    const std::string opening = "{\"schema_version\":5,\"path\":\"p\",\"size\":0,\"padding\":\"\",\"names\":[";
    const std::size_t fifteen = (MiB - 2) + 14 * (MiB - 1);
    const std::size_t padding = 16 * MiB - closing_room_of_p - fifteen - opening.size();
    const Filled at_edge = fill_until_stopped(padding, element);
    ASSERT_EQ(at_edge.line.substr(0, 20), opening.substr(0, 20));
    EXPECT_EQ(at_edge.elements, 15u);
    const Filled past_edge = fill_until_stopped(padding + 1, element);
    EXPECT_EQ(past_edge.elements, 14u);

    for (const Filled* filled : {&at_edge, &past_edge}) {
        // Never past the budget, the error member included.
        EXPECT_LE(filled->line.size(), 16 * MiB);
        rapidjson::Document document;
        document.Parse(filled->line.data(), filled->line.size());
        ASSERT_FALSE(document.HasParseError());
        EXPECT_EQ(document["names"].Size(), filled->elements);
        EXPECT_STREQ(document["error"]["kind"].GetString(), "report_too_large");
    }
}

// An element of objects and arrays that does not fit is taken back whole,
// not left in part, and so are the events sent for it.
TEST(JsonSink, AnElementThatPassesTheBudgetIsTakenBackWhole) {
    StringOutput output;
    EventsAsJson events;
    std::size_t written = 0;
    {
        JsonSink out(output, events);
        out.begin_file("p");
        out.set_file_size(0);
        out.key("exports").begin_array();
        try {
            for (;; ++written) {
                out.begin_object().key("ordinal").uint(written).key("names").begin_array();
                for (int i = 0; i < 40; ++i) out.name(std::string(100, 'n'));
                out.end_array().key("rva").uint(7).end_object();
            }
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.kind, Failure::ReportTooLarge);
            out.record_failure(failure, "error: report too large\n");
        }
        out.end_file();
    }
    EXPECT_LE(output.text.size(), 16 * MiB);
    const rapidjson::Document document = parsed(output.text);
    const auto& exports = document["exports"];
    ASSERT_EQ(exports.Size(), written);
    ASSERT_GT(written, 1000u);
    // The last element written is whole: its names and the member after them.
    EXPECT_EQ(exports[exports.Size() - 1]["names"].Size(), 40u);
    EXPECT_EQ(exports[exports.Size() - 1]["rva"].GetUint64(), 7u);
    EXPECT_EQ(events.text() + "\n", output.text);
}

// The objects of an archive's members go on with what the archive's budget
// has left: the lines together stop within it.
TEST(JsonSink, MembersShareTheBudgetOfTheirFile) {
    StringOutput output;
    std::size_t members = 0;
    {
        JsonSink out(output);
        out.begin_file("lib.a");
        out.set_file_size(0);
        try {
            for (;; ++members) {
                out.begin_member_file("lib.a", "lib.a(m.o)");
                out.set_file_size(1);  // a member's size leaves the budget as it is
                out.key("names").begin_array();
                for (int i = 0; i < 1000; ++i) out.name(std::string(100, 'n'));
                out.end_array();
            }
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.kind, Failure::ReportTooLarge);
            EXPECT_EQ(failure.value, 16 * MiB);
            out.record_failure(failure, "error: report too large\n");
        }
        out.end_file();
    }
    EXPECT_LE(output.text.size(), 16 * MiB);
    EXPECT_GT(output.text.size(), 16 * MiB - 200'000);
    EXPECT_GT(members, 100u);
    std::size_t lines = 0;
    for (std::size_t start = 0, end; (end = output.text.find('\n', start)) != std::string::npos; start = end + 1) {
        parsed(output.text.substr(start, end - start));
        ++lines;
    }
    EXPECT_EQ(lines, members + 2);  // the archive's own, each member's, the one stopped
}

// A member's error member and a file's messages count too; a member's error
// fits only beside the room still kept for the file's own.
TEST(JsonSink, MessagesAndMemberFailuresCountAgainstTheBudget) {
    StringOutput output;
    {
        JsonSink out(output);
        out.begin_file("lib.a");
        out.set_file_size(0);
        out.charge(16 * MiB - 1000);
        EXPECT_THROW(out.charge(2000), RunFailure);
        out.begin_member_file("lib.a", "lib.a(m.o)");
        const RunFailure offset{Failure::Offset, 0x40};
        // Beside the room kept, there is no room for this one.
        EXPECT_THROW(out.record_member_failure(offset, "error: offset 0x40 exceeds file size\n"), RunFailure);
        out.record_failure(RunFailure{Failure::ReportTooLarge, 16 * MiB}, "error: report too large\n");
        out.end_file();
    }
    EXPECT_LE(output.text.size() + 16 * MiB - 1000, 16 * MiB);
    const std::string last = output.text.substr(output.text.rfind('\n', output.text.size() - 2) + 1);
    EXPECT_STREQ(parsed(last)["error"]["kind"].GetString(), "report_too_large");
}

TEST(JsonSink, ElementsOfNestedArraysAreCheckedToo) {
    // Numbers in an array inside an object inside an array: each is checked,
    // though no renderer asked for it.
    MemoryStream stream;
    bool stopped = false;
    {
        JsonSink out(stream.file);
        out.begin_file("p");
        out.set_file_size(0);
        out.key("functions").begin_array().begin_object().key("values").begin_array();
        try {
            for (std::uint64_t i = 0; i < 4 * MiB; ++i) out.uint(1'000'000'000 + i);
        } catch (const RunFailure& failure) {
            stopped = failure.kind == Failure::ReportTooLarge;
            out.record_failure(failure, "error: report too large\n");
        }
        out.end_file();
    }
    EXPECT_TRUE(stopped);
    const std::string line = stream.text();
    EXPECT_LE(line.size(), 16 * MiB);
    rapidjson::Document document;
    document.Parse(line.data(), line.size());
    EXPECT_FALSE(document.HasParseError());
}

TEST(JsonSink, HexDigitsOfAnyLength) {
    std::string bytes;
    for (int i = 0; i < 100'000; ++i) bytes += static_cast<char>(i * 13);
    MemoryStream stream;
    {
        JsonSink out(stream.file);
        out.begin_file("p");
        out.key("short").hex_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), 2});
        out.key("long").hex_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        out.end_file();
    }
    const std::string line = stream.text();
    rapidjson::Document document;
    document.Parse(line.data(), line.size());
    ASSERT_FALSE(document.HasParseError());
    EXPECT_STREQ(document["short"].GetString(), "000d");
    const std::string digits = document["long"].GetString();
    ASSERT_EQ(digits.size(), 200'000u);
    for (std::size_t i = 0; i < bytes.size(); i += 997) {
        char expected[3];
        std::snprintf(expected, sizeof expected, "%02x", static_cast<unsigned char>(bytes[i]));
        EXPECT_EQ(digits.substr(2 * i, 2), expected) << i;
    }
}

// Every kind of value, names long enough to be written in pieces and with
// bytes that need escapes, and a report stopped by its budget inside nested
// containers: the events give the document the text holds, value for value.
TEST(JsonSink, ItsEventsAreTheDocumentItWrites) {
    std::string long_name(100'000, 'n');
    for (std::size_t i = 0; i < long_name.size(); i += 1000) long_name[i] = static_cast<char>(i % 256);
    const std::string element(MiB - 4, 'e');
    for (const bool stopped : {false, true}) {
        StringOutput output;
        EventsAsJson events;
        {
            JsonSink out(output, events);
            out.begin_file("a\x01\xff path");
            out.set_file_size(0);
            out.key("uint").uint(18446744073709551615u);
            out.key("hex64").hex64(0x1234);
            out.key("text").text("ascii");
            out.key("names").begin_array().name("plain").name("tab\tand\xc3\xa9").name(long_name).end_array();
            out.key("hex").hex_bytes({reinterpret_cast<const std::uint8_t*>(long_name.data()), long_name.size()});
            out.key("null").null().key("absent").name_or_null(std::nullopt).key("none").text_or_null(nullptr);
            out.key("flags").texts({"ONE", "TWO"});
            out.key("yes").boolean(true).key("no").boolean(false);
            out.key("entropy").number_text("7.99");
            if (stopped) {
                try {
                    out.key("outer").begin_object().key("inner").begin_array();
                    for (;;) out.begin_array().name(element).end_array();
                } catch (const RunFailure& failure) {
                    ASSERT_EQ(failure.kind, Failure::ReportTooLarge);
                    out.record_failure(failure, "error: report too large\n");
                }
            }
            out.end_file();
        }
        ASSERT_FALSE(output.text.empty());
        EXPECT_EQ(output.text.back(), '\n');
        const rapidjson::Document written = parsed(output.text);
        const rapidjson::Document sent = parsed(events.text());
        EXPECT_TRUE(written == sent) << "stopped: " << stopped;
        EXPECT_EQ(written.HasMember("error"), stopped);
        if (stopped) {
            EXPECT_GT(written["outer"]["inner"].Size(), 10u);
        }
    }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The length the sink measures a long name by before writing it is the
// length it writes: quotes, backslashes, escapes and UTF-8 alike.
TEST(JsonSink, TheMeasuredLengthOfANameIsTheLengthWritten) {
    for (const std::string& name : {std::string("plain"), std::string("q\"uote\\back\\x"),
                                    std::string("\x01\x1b\xff\xc3\xa9\xe2\x80\xae", 8), std::string(1, '\0')}) {
        MemoryStream stream;
        {
            JsonSink out(stream.file);
            out.begin_file("p");
            out.key("n").name(name);
            out.end_file();
        }
        const std::string line = stream.text();
        const std::string head = R"({"schema_version":5,"path":"p","n":")";
        ASSERT_EQ(line.substr(0, head.size()), head);
        EXPECT_EQ(inert_json_length(name), line.size() - head.size() - 3) << line;
    }
}

}  // namespace
}  // namespace quillon
