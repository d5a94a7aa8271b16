/*
 * Checks the documents that hold a single clip or a single effect chain: their exact text, the
 * round trip through a file on disk, and the messages for text that does not fit. Successful reads
 * are compared with the object that was written, or by writing the result once more and comparing
 * the text. Failures run from a table that serves both readers and also demands an untouched
 * output. The tests also pin where the two formats differ: a clip keeps unknown top-level members,
 * while a rack keeps them only inside its devices.
 */
#include "model/clip_file.h"
#include "model/project_json.h"
#include "tests/core/temp_folder.h"
#include "tests/model/file_test_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>

namespace vireon::model {
namespace {

namespace fs = std::filesystem;
using core::testing::read_file;
using core::testing::TempFolder;
using core::testing::write_file;
using nlohmann::json;
using testing::fixed_id;
using testing::fixed_id_text;

// Sets fields, a note, a control event and unknown members, so that anything lost on the way shows
// up in a comparison. The failure table also uses it as an output object that has something to
// lose.
Clip rich_clip() {
    Clip clip;
    clip.id = fixed_id('3');
    clip.name = "Hook";
    clip.startBeats = 8.0;
    clip.lengthBeats = 2.5;
    clip.audioSource = "hook.wav";
    // Like the other fractions here, 0.125 is exact in binary, so comparing with == after a trip
    // through text does not hinge on rounding.
    clip.audioOffsetSeconds = 0.125;
    clip.warp = true;
    clip.swing = 0.5;
    Note note;
    note.id = fixed_id('4');
    note.pitch = 72;
    note.probability = 0.25;
    // Unknown members are kept per record: this one belongs to the note, the one set further down
    // to the clip.
    note.extras = JsonValue(json{{"x-note", 1}});
    clip.notes.push_back(note);
    ControlEvent event;
    event.id = fixed_id('5');
    event.controller = 74;
    event.value = 0.5;
    clip.controls.push_back(event);
    clip.extras = JsonValue(json{{"x-clip", "kept"}});
    return clip;
}

TEST(ClipFile, WrittenAsOneFlatObject) {
    Clip clip;
    clip.id = fixed_id('3');
    // Stale header members in extras must not win: the text below still says "vireon-clip" and
    // version 1.
    clip.extras = JsonValue(json{{"format", "vireon-rack"}, {"format_version", 7}});
    // Pins the layout: keys in alphabetical order, two spaces of indentation and a newline at the
    // end. An empty note list is written as [], while an empty "controls" is left out, as are the
    // audio members of a clip that has no audio.
    EXPECT_EQ(clip_to_json(clip), "{\n"
                                  "  \"format\": \"vireon-clip\",\n"
                                  "  \"format_version\": 1,\n"
                                  "  \"id\": \"" +
                                      fixed_id_text('3') +
                                      "\",\n"
                                      "  \"length_beats\": 4.0,\n"
                                      "  \"name\": \"\",\n"
                                      "  \"notes\": [],\n"
                                      "  \"start_beats\": 0.0\n"
                                      "}\n");
}

TEST(ClipFile, SaveAndLoadGivesTheClipBack) {
    TempFolder folder;
    const fs::path file = folder / "hook.virclip";
    const Clip clip = rich_clip();
    std::string error;
    ASSERT_TRUE(save_clip_file(file, clip, &error)) << error;
    // The file must hold the writer's text byte for byte, so the tests on text also speak for
    // files.
    EXPECT_EQ(read_file(file), clip_to_json(clip));

    Clip back;
    std::vector<std::string> warnings;
    ASSERT_TRUE(load_clip_file(file, back, &error, &warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    // The reader adds the header members to the kept ones.
    EXPECT_EQ(back.extras.get(),
              json({{"x-clip", "kept"}, {"format", "vireon-clip"}, {"format_version", 1}}));
    // The extras were checked by themselves just above, so they are taken over here and the
    // comparison covers everything else.
    Clip expected = clip;
    expected.extras = back.extras;
    EXPECT_EQ(back, expected);
    // Writing it again is a fixed point.
    EXPECT_EQ(clip_to_json(back), clip_to_json(clip));

    // A clip whose control events were all removed loses "controls".
    back.controls.clear();
    EXPECT_FALSE(json::parse(clip_to_json(back)).contains("controls"));
}

TEST(ClipFile, NewerVersionWarnsAndIsKept) {
    Clip clip;
    std::vector<std::string> warnings;
    ASSERT_TRUE(clip_from_json(R"({"format": "vireon-clip", "format_version": 7, "x": 1})", clip,
                               nullptr, &warnings));
    EXPECT_EQ(warnings, (std::vector<std::string>{"this clip was saved by a newer version of "
                                                  "Vireon; unknown parts are kept"}));
    // The version that was read stays visible in extras, but the text written from it carries this
    // format's own version: 7 is read, 1 is written.
    EXPECT_EQ(clip.extras.get()["format_version"], 7);
    EXPECT_EQ(json::parse(clip_to_json(clip))["format_version"], 1);

    // Emptied so that the check below can only be about the second read, where a missing version
    // counts as no reason to warn.
    warnings.clear();
    ASSERT_TRUE(clip_from_json(R"({"format": "vireon-clip"})", clip, nullptr, &warnings));
    EXPECT_TRUE(warnings.empty());
}

// Ids must be unique for a project to open, so the clip reader repairs copies instead of refusing
// the file. The notes carry the ids a, a, b, a: the first a and the b stay, the second and fourth
// notes get new ids.
TEST(ClipFile, DuplicateIdsAreRenewedSoTheProjectOpensAgain) {
    const std::string a = fixed_id_text('a');
    const std::string b = fixed_id_text('b');
    const std::string text = R"({"format": "vireon-clip",
        "notes": [{"id": ")" +
                             a + R"(", "pitch": 1}, {"id": ")" + a + R"(", "pitch": 2},
                  {"id": ")" +
                             b + R"(", "pitch": 3}, {"id": ")" + a + R"(", "pitch": 4}],
        "controls": [{"id": ")" +
                             a + R"("}, {"id": ")" + a + R"("}]})";
    Clip clip;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(clip_from_json(text, clip, &error, &warnings)) << error;
    ASSERT_EQ(clip.notes.size(), 4u);
    EXPECT_EQ(clip.notes[0].id, fixed_id('a')); // the first keeps its id
    EXPECT_EQ(clip.notes[2].id, fixed_id('b'));
    std::set<Uuid> noteIds;
    for (const Note& note : clip.notes) noteIds.insert(note.id);
    // A set drops equal ids, so four entries for four notes prove that the new ids clash neither
    // with the old ones nor with each other.
    EXPECT_EQ(noteIds.size(), 4u);
    EXPECT_NE(clip.controls[0].id, clip.controls[1].id);
    // Two notes were renewed but share one warning: there is one line per kind of record, not one
    // per duplicate.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "some notes of this clip shared an id and were given new ones",
                  "some control events of this clip shared an id and were given new ones"}));

    // Placed into a project, it is saved and opened again.
    Project project = testing::fresh_project();
    project.tracks.emplace_back();
    project.tracks.back().clips.push_back(clip);
    Project back;
    // The actual purpose of the repair: the project reader accepts a document that contains this
    // clip.
    EXPECT_TRUE(project_from_json(project_to_json(project, {}), back, &error, nullptr, nullptr))
        << error;
}

// One row for either reader. Unlike in the bad input table, the message is always compared in
// full, so it cannot be left empty to mean any text.
struct DocumentFailure {
    const char* label;
    bool rack; // read as a rack, else as a clip
    std::string text;
    std::string message;
};

class ClipAndRackFailure : public ::testing::TestWithParam<DocumentFailure> {};

TEST_P(ClipAndRackFailure, FailsWithItsMessageAndLeavesTheOutputAlone) {
    std::string error;
    if (GetParam().rack) {
        // One device in the list reveals a reader that clears the chain before it has checked the
        // document.
        Rack rack{"untouched", {Device{}}};
        const Rack before = rack;
        EXPECT_FALSE(rack_from_json(GetParam().text, rack, &error, nullptr));
        EXPECT_EQ(rack, before);
    } else {
        Clip clip = rich_clip();
        const Clip before = clip;
        EXPECT_FALSE(clip_from_json(GetParam().text, clip, &error, nullptr));
        EXPECT_EQ(clip, before);
    }
    EXPECT_EQ(error, GetParam().message);
}

// Expected both when "format" is absent and when it names the other kind of document.
const char* kClipMessage = "this is not a Vireon clip file (a .virclip holds one clip)";
const char* kRackMessage = "this is not a Vireon rack file (a .virrack holds an effect chain)";

// An empty text and a top-level list get the same message, although [] by itself is valid JSON:
// the document has to be an object. In RackSecondDeviceWithoutType the first device is good, so a
// reader that filled the rack as it went along would leave that device behind and fail the
// comparison.
INSTANTIATE_TEST_SUITE_P(
    Table, ClipAndRackFailure,
    ::testing::Values(
        DocumentFailure{"ClipEmpty", false, "", "the file is not valid JSON"},
        DocumentFailure{"ClipArray", false, "[]", "the file is not valid JSON"},
        DocumentFailure{"ClipNoFormat", false, "{}", kClipMessage},
        DocumentFailure{"ClipRackFormat", false, R"({"format": "vireon-rack", "devices": []})",
                        kClipMessage},
        DocumentFailure{"ClipNoteNotObject", false, R"({"format": "vireon-clip", "notes": [1]})",
                        "a note must be an object"},
        DocumentFailure{"ClipControlNotObject", false,
                        R"({"format": "vireon-clip", "controls": ["x"]})",
                        "a control event must be an object"},
        DocumentFailure{"ClipVersionAsText", false,
                        R"({"format": "vireon-clip", "format_version": "1"})",
                        "the file is damaged: \"format_version\" must be a number"},
        DocumentFailure{"RackEmpty", true, "", "the file is not valid JSON"},
        DocumentFailure{"RackArray", true, "[]", "the file is not valid JSON"},
        DocumentFailure{"RackClipFormat", true, R"({"format": "vireon-clip", "devices": []})",
                        kRackMessage},
        DocumentFailure{"RackNoDevices", true, R"({"format": "vireon-rack"})",
                        "the rack has no list of effects"},
        DocumentFailure{"RackDevicesNotList", true, R"({"format": "vireon-rack", "devices": {}})",
                        "the rack has no list of effects"},
        DocumentFailure{"RackSecondDeviceWithoutType", true,
                        R"({"format": "vireon-rack", "devices": [{"device_id": "a"}, {}]})",
                        "a device needs a \"device_id\""},
        DocumentFailure{"RackNameNotText", true,
                        R"({"format": "vireon-rack", "name": 5, "devices": []})",
                        "the file is damaged: \"name\" must be text"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RackFile, EmptyRackIsWrittenWithAnEmptyList) {
    EXPECT_EQ(rack_to_json(Rack{}), "{\n"
                                    "  \"devices\": [],\n"
                                    "  \"format\": \"vireon-rack\",\n"
                                    "  \"format_version\": 1,\n"
                                    "  \"name\": \"\"\n"
                                    "}\n");
    // Starts out filled, because reading an empty rack has to replace the old name and devices,
    // not add to them.
    Rack rack{"x", {Device{}}};
    ASSERT_TRUE(rack_from_json(rack_to_json(Rack{}), rack, nullptr, nullptr));
    EXPECT_EQ(rack, Rack{});
}

TEST(RackFile, SaveAndLoadGivesTheChainBack) {
    TempFolder folder;
    // Nothing here creates "sub", so saving has to make the missing folder itself.
    const fs::path file = folder / "sub" / "chain.virrack";
    Rack rack;
    rack.name = "Vocal chain";
    Device eq;
    eq.id = fixed_id('1');
    eq.typeId = "vireon.eq";
    eq.parameters = {{"low", -3.0}, {"high", 2.5}};
    Device delay;
    delay.id = fixed_id('2');
    delay.typeId = "vireon.delay";
    delay.name = "Slap";
    // Switched off, named and given a sidechain source, while the first device leaves these alone,
    // so the round trip covers set and unset members side by side.
    delay.enabled = false;
    set_sidechain_source(delay, fixed_id_text('9'));
    rack.devices = {eq, delay};

    std::string error;
    ASSERT_TRUE(save_rack_file(file, rack, &error)) << error;
    Rack back;
    std::vector<std::string> warnings;
    ASSERT_TRUE(load_rack_file(file, back, &error, &warnings)) << error;
    // Covers the ids and the order of the devices too, since the order is that of the chain.
    EXPECT_EQ(back, rack);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(rack_to_json(back), read_file(file));

    EXPECT_FALSE(load_rack_file(folder / "none.virrack", back, &error, nullptr));
    EXPECT_EQ(error, "cannot open " + (folder / "none.virrack").string());
}

TEST(RackFile, NewerVersionWarnsAndExtraMembersAreDropped) {
    Rack rack;
    std::vector<std::string> warnings;
    ASSERT_TRUE(rack_from_json(R"({"format": "vireon-rack", "format_version": 2, "x": 1,
        "devices": [{"device_id": "vireon.delay", "x-dev": 2}]})",
                               rack, nullptr, &warnings));
    EXPECT_EQ(warnings, (std::vector<std::string>{"this rack was saved by a newer version of "
                                                  "Vireon; unknown parts are kept"}));
    const json written = json::parse(rack_to_json(rack));
    // The unknown member of the rack itself is gone after writing, while the one inside the device
    // survives, because devices carry their own unknown members.
    EXPECT_FALSE(written.contains("x"));
    EXPECT_EQ(written["devices"][0]["x-dev"], 2);
}

} // namespace
} // namespace vireon::model
