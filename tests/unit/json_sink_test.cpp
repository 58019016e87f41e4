// The JSON sink's budget: every element of every array is checked, whoever
// writes it, and a report stops exactly where its output first passes the
// budget, with an "error" member that keeps the line valid JSON.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/failure.h"
#include "report/json_sink.h"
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
    // {"schema_version":4,"path":"p","size":0,"padding":"...","names":[
    // then "e..." and ,"e..." of MiB - 2 and MiB - 1 bytes: with the
    // padding below, fifteen elements bring the output to the budget exactly.
    const std::string element(MiB - 4, 'e');
    const std::string opening = "{\"schema_version\":4,\"path\":\"p\",\"size\":0,\"padding\":\"\",\"names\":[";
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

}  // namespace
}  // namespace quillon
