// The JSON sink's budget: every element of every array is checked, whoever
// writes it, and a report stops exactly where its output first passes the
// budget, with an "error" member that keeps the line valid JSON.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "image/failure.h"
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

TEST(JsonSink, AnElementStartsOnlyWhileTheOutputIsWithinTheBudget) {
    // {"schema_version":5,"path":"p","size":0,"padding":"...","names":[
    // then "e..." and ,"e..." of MiB - 2 and MiB - 1 bytes: with the
    // padding below, fifteen elements bring the output to the budget exactly.
    const std::string element(MiB - 4, 'e');
    const std::string opening = "{\"schema_version\":5,\"path\":\"p\",\"size\":0,\"padding\":\"\",\"names\":[";
    const std::size_t fifteen = (MiB - 2) + 14 * (MiB - 1);
    const std::size_t padding = 16 * MiB - fifteen - opening.size();
    const Filled at_edge = fill_until_stopped(padding, element);
    ASSERT_EQ(at_edge.line.substr(0, 20), opening.substr(0, 20));
    // At the budget exactly, one more element starts; past it, none.
    EXPECT_EQ(at_edge.elements, 16u);
    const Filled past_edge = fill_until_stopped(padding + 1, element);
    EXPECT_EQ(past_edge.elements, 15u);

    for (const Filled* filled : {&at_edge, &past_edge}) {
        rapidjson::Document document;
        document.Parse(filled->line.data(), filled->line.size());
        ASSERT_FALSE(document.HasParseError());
        EXPECT_EQ(document["names"].Size(), filled->elements);
        EXPECT_STREQ(document["error"]["kind"].GetString(), "report_too_large");
    }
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
    EXPECT_LE(line.size(), 16 * MiB + 200);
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

// The events a sink sends, written again as JSON by RapidJSON: what a reader
// of the events builds, in a form to compare with the sink's own text.
class EventsAsJson final : public JsonEvents {
public:
    EventsAsJson() : writer_(buffer_) {}
    void begin_object() override { writer_.StartObject(); }
    void end_object() override { writer_.EndObject(); }
    void begin_array() override { writer_.StartArray(); }
    void end_array() override { writer_.EndArray(); }
    void key(std::string_view name) override { writer_.Key(name.data(), size_of(name)); }
    void string(std::string_view utf8) override { writer_.String(utf8.data(), size_of(utf8)); }
    void uint(std::uint64_t value) override { writer_.Uint64(value); }
    void number_text(std::string_view digits) override {
        writer_.RawValue(digits.data(), digits.size(), rapidjson::kNumberType);
    }
    void boolean(bool value) override { writer_.Bool(value); }
    void null() override { writer_.Null(); }
    std::string text() const { return std::string(buffer_.GetString(), buffer_.GetSize()); }

private:
    static rapidjson::SizeType size_of(std::string_view text) { return static_cast<rapidjson::SizeType>(text.size()); }
    rapidjson::StringBuffer buffer_;
    rapidjson::Writer<rapidjson::StringBuffer> writer_;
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
