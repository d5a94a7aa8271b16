/*
 * Checks the JSON text writers against nlohmann's own dump, which serves as the reference for
 * every expected string. Plain strings go through both the appending and the sink route and must
 * come out the same. A member spliced in during writing must give the text that the library gives
 * when the member is really in the object. The sink variant also checks the size announced
 * beforehand.
 */
#include "core/json_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vireon::core {
namespace {

using nlohmann::json;

// Compact dump with UTF-8 left unescaped. The replace handler turns invalid bytes into U+FFFD,
// where the default handler would throw on the "\xff\xfe" case.
std::string library_string(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(JsonString, IsTheLibrarysText) {
    const std::vector<std::string> texts = {
        "",
        "kick.wav",
        "AAEC+/8=",
        "say \"hi\".wav",
        "back\\slash",
        "tab\there, line\nfeed",
        std::string("nul\0byte", 8),
        "\x7f delete",
        "F\xc3\xbc\xc3\x9f"
        "e \xe2\x99\xaa",
        "cut \xff\xfe off",
    };
    for (const std::string& text : texts) {
        // The leading "x" shows that the function appends and keeps what the string already held.
        std::string out = "x";
        append_json_string(out, text);
        EXPECT_EQ(out, "x" + library_string(text)) << text;
        std::string written;
        StringSink sink(written);
        write_json_string(sink, text);
        EXPECT_EQ(written, library_string(text)) << text;
    }
}

// Records the pieces and the expected size.
struct RecordingSink final : TextSink {
    std::string text;
    std::size_t expected = 0;
    int expects = 0;
    void append(std::string_view piece) override { text += piece; }
    void expect(std::size_t bytes) override {
        expected += bytes;
        ++expects;
    }
};

// The spliced value is the text of a one-level-deep object of strings.
SplicedMember strings_member(const std::string& key, const json& strings) {
    std::string text = dump_json_indented(json{{"k", strings}});
    // The dump reads {, newline, "k": value, newline, }. The first ": " follows the key, so
    // cutting there and dropping the last two characters leaves the bare value.
    text = text.substr(text.find(": ") + 2);
    text.resize(text.size() - 2); // "\n}"
    auto shared = std::make_shared<std::string>(text);
    // The callable shares ownership of the text, which therefore outlives this function until the
    // writer asks for it.
    return {key, shared->size(), [shared](TextSink& out) {
                out.append(*shared);
                return true;
            }};
}

TEST(SplicedMember, TakesItsSortedPlaceInTheLibrarysLayout) {
    const json strings = {{"b.wav", "AAEC"}, {"a \"q\".wav", "Zm8="}};
    const json nested = {{"list", {1, 2.5, "x"}}, {"empty", json::object()}};
    struct Case {
        const char* label;
        json object;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"alone", json::object(), "samples"},
        {"first", {{"tracks", json::array()}, {"z", nested}}, "samples"},
        {"last", {{"format", "f"}, {"id", 1}, {"name", nested}}, "samples"},
        {"between",
         {{"sample", 1}, {"samples-old", 2}, {"samplesz", 3}, {"s", nested}, {"t", 4.0}},
         "samples"},
        {"replacing a member of the name", {{"a", 1}, {"samples", "old"}, {"z", 2}}, "samples"},
        {"a key needing escapes", {{"a", 1}, {"z", 2}}, "m\"id"},
    };
    for (const Case& c : cases) {
        json whole = c.object;
        // Assignment also replaces an existing member, which gives the reference for the case
        // where "samples" is already present.
        whole[c.key] = strings;
        const std::string spliced = dump_json_indented(c.object, strings_member(c.key, strings));
        EXPECT_EQ(spliced, dump_json_indented(whole)) << c.label;
        RecordingSink sink;
        write_json_indented(sink, c.object, strings_member(c.key, strings), "\n");
        EXPECT_EQ(sink.text, spliced + "\n") << c.label;
        EXPECT_EQ(sink.expects, 1) << c.label;
        // The announced size has to include the trailing "\n" passed as the last argument.
        EXPECT_EQ(sink.expected, sink.text.size()) << c.label;
    }
}

} // namespace
} // namespace vireon::core
