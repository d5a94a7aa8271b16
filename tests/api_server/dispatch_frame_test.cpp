/*
 * Checks the dispatcher's general rules: how it answers unknown methods, unreadable parameter
 * text, values of the wrong kind and surplus members, and how it writes its replies. Most calls go
 * through the fixture's helpers, which serialise a JSON value; the test for malformed text calls
 * the handler directly so that it can pass a broken string. The last test needs no project and
 * checks the conversion from Qt variants to JSON by itself.
 */
#include "tests/api_server/dispatch_fixture.h"

namespace vireon::app::testing {
namespace {

TEST_F(DispatchTest, UnknownAndMiscasedMethodsAreNotFound) {
    // Names must match exactly, including case and trailing spaces, and the message echoes them
    // unchanged. message() would not do here, since it expects -32602 and an unknown method gives
    // -32601.
    for (const std::string method : {"tracks.delete", "Tracks.list", "tracks.list ", ""}) {
        const auto [code, text] = refusal(method, json::object());
        EXPECT_EQ(code, -32601);
        EXPECT_EQ(text, "unknown method: " + method);
    }
}

TEST_F(DispatchTest, ParametersThatAreNotJsonCountAsEmpty) {
    json reply;
    // tracks.add can run without parameters, so the broken text does no harm and a track appears.
    EXPECT_NO_THROW(reply =
                        json::parse(api_server::handle_api_call(context(), "tracks.add", "{oops")));
    EXPECT_EQ(project->tracks().size(), 1);
    try {
        // This method needs an id, so the same fallback to empty parameters shows up as a missing
        // parameter, not as a parse error.
        api_server::handle_api_call(context(), "tracks.rename", "not json");
        // Without this, a call that wrongly succeeded would skip the catch block and the test
        // would pass.
        ADD_FAILURE();
    } catch (const api_server::ApiError& error) {
        EXPECT_EQ(error.code, -32602);
        EXPECT_STREQ(error.what(), "the parameter \"id\" (a text) is missing or wrong");
    }
}

TEST_F(DispatchTest, ReadersRefuseOtherKindsAndNull) {
    const std::string track = addTrack();
    struct Case {
        const char* method;
        json params;
        const char* message;
    };
    // Values are not converted between kinds: the text "120" is no number, 1 and "true" are no
    // yes/no, and null counts as missing.
    const Case cases[] = {
        {"project.setTempo",
         {{"bpm", "120"}},
         "the parameter \"bpm\" (a number) is missing or wrong"},
        {"project.setTempo",
         {{"bpm", nullptr}},
         "the parameter \"bpm\" (a number) is missing or wrong"},
        {"tracks.setMuted",
         {{"id", track}, {"muted", 1}},
         "the parameter \"muted\" (a yes/no) is missing or wrong"},
        {"tracks.setMuted",
         {{"id", track}, {"muted", "true"}},
         "the parameter \"muted\" (a yes/no) is missing or wrong"},
        {"tracks.rename",
         {{"id", nullptr}, {"name", "x"}},
         "the parameter \"id\" (a text) is missing or wrong"},
        {"tracks.rename",
         {{"id", track + " "}, {"name", "x"}},
         "no track with id \"" /* a trailing space does not match */},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // rfind with position 0 tests for a prefix, which the last row needs because its full
        // message contains an id known only at run time. The check after the loop compares that
        // message whole.
        EXPECT_EQ(message(c.method, c.params).rfind(c.message, 0), 0u);
    }
    EXPECT_EQ(message("tracks.rename", {{"id", track + " "}, {"name", "x"}}),
              "no track with id \"" + track + " \" (tracks.list shows the ids)");
}

// An optional member of the wrong kind is the client's mistake, answered as
// such, not as an internal error.
TEST_F(DispatchTest, OptionalParametersOfTheWrongKindAreInvalidParams) {
    const std::string midi = addTrack();
    const std::string audio = addAudioTrack();
    const std::string clip = addClip(midi);
    // value(0) gives an empty string when the list is empty, where indexing would be out of range;
    // the assertion then stops the test.
    const std::string sample = project->sampleFiles().value(0).toStdString();
    ASSERT_FALSE(sample.empty());
    struct Case {
        const char* method;
        json params;
        const char* message;
    };
    // The tracks, clip, effect type and sound file named in the rows exist, which leaves the one
    // wrong member as the reason for the refusal.
    const Case cases[] = {
        {"clips.addNote",
         {{"trackId", midi},
          {"clipId", clip},
          {"pitch", 60},
          {"velocity", "loud"},
          {"startBeats", 0},
          {"lengthBeats", 1}},
         "the parameter \"velocity\" (a number) is missing or wrong"},
        {"clips.move",
         {{"trackId", midi}, {"clipId", clip}, {"toTrackId", 5}, {"startBeats", 0}},
         "the parameter \"toTrackId\" (a text) is missing or wrong"},
        {"devices.add",
         {{"trackId", midi}, {"deviceId", "vireon.delay"}, {"preset", 3}},
         "the parameter \"preset\" (a text) is missing or wrong"},
        {"tracks.addAudioClip",
         {{"trackId", audio}, {"file", sample}, {"startBeats", "2"}},
         "the parameter \"startBeats\" (a number) is missing or wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(message(c.method, c.params), c.message);
    }
}

TEST_F(DispatchTest, ExtraMembersAreIgnoredAndResultsAreCompact) {
    const std::string reply = text("project.get", {{"zzz", 1}});
    // Comparing text pins the key order, the lack of spaces and the number kinds: lengths and
    // tempo keep their decimal point, while the track count is an integer.
    EXPECT_EQ(reply, R"({"dirty":false,"lengthBeats":0.0,"name":")" +
                         project->name().toStdString() + R"(","tempo":120.0,"trackCount":0})");
}

TEST(VariantToJson, KindsOfValues) {
    EXPECT_EQ(api_server::variant_to_json(QVariant(true)), json(true));
    // A signed 64-bit value stays an integer and a double keeps its ".0", which comparing json
    // values would not show, as 2 and 2.0 are equal there.
    EXPECT_EQ(api_server::variant_to_json(QVariant(qlonglong(7))).dump(), "7");
    EXPECT_EQ(api_server::variant_to_json(QVariant(2.0)).dump(), "2.0");
    // An unsigned int comes out as text, unlike the signed value above, and an invalid variant
    // becomes an empty text, not null.
    EXPECT_EQ(api_server::variant_to_json(QVariant(7u)), json("7"));
    EXPECT_EQ(api_server::variant_to_json(QVariant()), json(""));
    EXPECT_EQ(api_server::variant_to_json(QVariantMap{{"b", 1}, {"a", QStringList{"x"}}}).dump(),
              R"({"a":["x"],"b":1})");
}

} // namespace
} // namespace vireon::app::testing
