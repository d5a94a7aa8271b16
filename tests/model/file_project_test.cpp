/*
 * Checks the JSON form of projects and their nested records in both directions, with
 * project_to_json and project_from_json for whole documents and the per-record readers and writers
 * for the edge cases. The first tests compare the written text byte for byte, so a change in
 * member order, indentation or omitted defaults shows up as a failure. The middle tests write,
 * read and write again, and compare both records and text, including unknown members carried in
 * extras. The last ones feed small, partly malformed objects to one reader each and look at what
 * it keeps, replaces, drops or rejects. Each test builds its own records, and ids that appear in
 * expected text come from the fixed-id helpers so the text is repeatable.
 */
#include "core/json_text.h"
#include "model/device_json.h"
#include "model/project_json.h"
#include "tests/model/file_test_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace vireon::model {
namespace {

using nlohmann::json;
using testing::fixed_id;
using testing::fixed_id_text;
using testing::fresh_project;

// Gives the opening lines shared by the expected documents, ending after the comma of "id" so that
// a body can be appended directly. Members stand in alphabetical order, so this block can come
// first only when no written member sorts before "format".
std::string header(const std::string& id) {
    return "{\n"
           "  \"format\": \"vireon-project\",\n"
           "  \"format_version\": 1,\n"
           "  \"id\": \"" +
           id + "\",\n";
}

// --- Canonical documents -------------------------------------------------------

struct CanonicalCase {
    // Doubles as the test's name suffix, so it has to be unique among the cases and made of
    // letters and digits, as GoogleTest demands.
    const char* label;
    // A plain function pointer, so the lambdas in the table must not capture anything. It changes
    // a fresh project in place before that project is written.
    void (*edit)(Project&);
    std::string body;        // the members after "id"
    std::string before = ""; // the members before "format"
};

// Needs no fixture code of its own; it exists to tie the parameter type to the TEST_P body and to
// the table of cases.
class CanonicalDocument : public ::testing::TestWithParam<CanonicalCase> {};

// Builds the expected text from header, body and optional leading members, then compares the whole
// string, so even a missing final newline fails. The fresh project carries the id of
// fixed_id_text('1'), which the header has to repeat.
TEST_P(CanonicalDocument, IsWrittenByteForByte) {
    Project project = fresh_project();
    GetParam().edit(project);
    std::string expected = header(fixed_id_text('1')) + GetParam().body;
    // Offset 2 is just behind the opening brace and its newline, which is where members sorting
    // before "format" belong. With an empty `before` the insertion changes nothing.
    expected.insert(2, GetParam().before);
    EXPECT_EQ(project_to_json(project, {}), expected);
}

// Each case edits a few fields and lists the members that must then appear. The first is the
// baseline: an untouched project writes its name, tempo and an empty track list, while loop,
// master volume and view state are left out at their defaults. The closing lambda names each test
// after its label.
INSTANTIATE_TEST_SUITE_P(Cases, CanonicalDocument,
                         ::testing::Values(CanonicalCase{"NewProject", [](Project&) {},
                                                         "  \"name\": \"Untitled\",\n"
                                                         "  \"tempo_bpm\": 120.0,\n"
                                                         "  \"tracks\": []\n"
                                                         "}\n"},
                                           CanonicalCase{"ThreeFourAt120",
                                                         [](Project& p) {
                                                             // The values are tick, numerator and denominator, as
                                                             // the expected text shows. The list appears in the
                                                             // file only because it is not empty; the baseline
                                                             // case has no such member.
                                                             p.timeSignatureEvents = {{0, 3, 4}};
                                                         },
                                                         "  \"name\": \"Untitled\",\n"
                                                         "  \"tempo_bpm\": 120.0,\n"
                                                         "  \"time_signature_events\": [\n"
                                                         "    {\n"
                                                         "      \"denominator\": 4,\n"
                                                         "      \"numerator\": 3,\n"
                                                         "      \"tick\": 0\n"
                                                         "    }\n"
                                                         "  ],\n"
                                                         "  \"tracks\": []\n"
                                                         "}\n"},
                                           CanonicalCase{"NinetyInFourFour",
                                                         [](Project& p) {
                                                             // The single tempo and the tempo events are separate
                                                             // members of the file, and both are written. Setting
                                                             // one here does not stand in for the other.
                                                             p.tempoBpm = 90.0;
                                                             p.tempoEvents = {{0, 90.0}};
                                                         },
                                                         "  \"name\": \"Untitled\",\n"
                                                         "  \"tempo_bpm\": 90.0,\n"
                                                         "  \"tempo_events\": [\n"
                                                         "    {\n"
                                                         "      \"bpm\": 90.0,\n"
                                                         "      \"tick\": 0\n"
                                                         "    }\n"
                                                         "  ],\n"
                                                         "  \"tracks\": []\n"
                                                         "}\n"},
                                           CanonicalCase{"LoopOn",
                                                         [](Project& p) {
                                                             // With the loop on, the switch and both ends are
                                                             // written. Alphabetical order puts the end before
                                                             // the start.
                                                             p.loopEnabled = true;
                                                             p.loopStartBeats = 4.0;
                                                             p.loopEndBeats = 12.5;
                                                         },
                                                         "  \"loop_enabled\": true,\n"
                                                         "  \"loop_end_beats\": 12.5,\n"
                                                         "  \"loop_start_beats\": 4.0,\n"
                                                         "  \"name\": \"Untitled\",\n"
                                                         "  \"tempo_bpm\": 120.0,\n"
                                                         "  \"tracks\": []\n"
                                                         "}\n"},
                                           CanonicalCase{"LoopOffKeepsNoRange",
                                                         [](Project& p) {
                                                             // The range is set but the loop stays off, so
                                                             // neither end reaches the text. A range therefore
                                                             // does not survive saving while the loop is
                                                             // disabled, and the expected body equals that of a
                                                             // new project.
                                                             p.loopStartBeats = 4.0;
                                                             p.loopEndBeats = 12.5;
                                                         },
                                                         "  \"name\": \"Untitled\",\n"
                                                         "  \"tempo_bpm\": 120.0,\n"
                                                         "  \"tracks\": []\n"
                                                         "}\n"},
                                           CanonicalCase{
                                               "MasterVolumeJustBelowUnity",
                                               [](Project& p) { p.masterVolume = 0.9999; },
                                               "  \"master_volume\": 0.9999,\n"
                                               "  \"name\": \"Untitled\",\n"
                                               "  \"tempo_bpm\": 120.0,\n"
                                               "  \"tracks\": []\n"
                                               "}\n"},
                                           CanonicalCase{"EditorStateAndUnicodeName",
                                                         [](Project& p) {
                                                             p.name = "Fête à Zürich ♪";
                                                             // "active_view" and "editor_playhead_beats" sort
                                                             // before "format", so they are expected through
                                                             // `before`, whereas "session_view_scroll" falls
                                                             // between the name and the tempo and stays in the
                                                             // body.
                                                             p.activeView = 2;
                                                             p.editorPlayheadBeats = 8.0;
                                                             p.sessionViewScroll = 0.25;
                                                         },
                                                         "  \"name\": \"Fête à Zürich ♪\",\n"
                                                         "  \"session_view_scroll\": 0.25,\n"
                                                         "  \"tempo_bpm\": 120.0,\n"
                                                         "  \"tracks\": []\n"
                                                         "}\n",
                                                         "  \"active_view\": 2,\n"
                                                         "  \"editor_playhead_beats\": 8.0,\n"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Covers one record of each nested kind in a single track, to fix the indentation at every depth
// and the choice between written and omitted members. Ids are set by hand wherever they show up in
// the text.
TEST(ProjectDocument, TrackWithClipAndDeviceIsWrittenByteForByte) {
    Project project = fresh_project();
    Track track;
    track.id = fixed_id('2');
    track.name = "Bass";
    Clip clip;
    clip.id = fixed_id('3');
    Note note;
    note.id = fixed_id('4');
    note.pitch = 36;
    note.startBeats = 0.5;
    // Differs from the default of 1.0, at which the member would be omitted.
    note.probability = 0.75;
    clip.notes.push_back(note);
    track.clips.push_back(clip);
    Device device;
    device.id = fixed_id('5');
    device.typeId = "vireon.delay";
    // The member "enabled" is written for a device that is switched off; an enabled device leaves
    // it out.
    device.enabled = false;
    // Listed with "mix" first although the expected text has "feedback" first: parameters are
    // written sorted by name, whatever order they were given in.
    device.parameters = {{"mix", 0.5}, {"feedback", 1.0}};
    track.devices.push_back(device);
    track.volume = 0.5;
    project.tracks.push_back(track);

    // Members are sorted at each level. The note's default length 1.0 and velocity 100 and the
    // clip's empty name are written even though nothing sets them here, while the track's default
    // pan, kind, mute and solo are absent. Whole-valued doubles keep their ".0", as in 4.0, but
    // pitch and velocity are integers.
    const std::string expected = header(fixed_id_text('1')) +
                                 "  \"name\": \"Untitled\",\n"
                                 "  \"tempo_bpm\": 120.0,\n"
                                 "  \"tracks\": [\n"
                                 "    {\n"
                                 "      \"clips\": [\n"
                                 "        {\n"
                                 "          \"id\": \"" +
                                 fixed_id_text('3') +
                                 "\",\n"
                                 "          \"length_beats\": 4.0,\n"
                                 "          \"name\": \"\",\n"
                                 "          \"notes\": [\n"
                                 "            {\n"
                                 "              \"id\": \"" +
                                 fixed_id_text('4') +
                                 "\",\n"
                                 "              \"length_beats\": 1.0,\n"
                                 "              \"pitch\": 36,\n"
                                 "              \"probability\": 0.75,\n"
                                 "              \"start_beats\": 0.5,\n"
                                 "              \"velocity\": 100\n"
                                 "            }\n"
                                 "          ],\n"
                                 "          \"start_beats\": 0.0\n"
                                 "        }\n"
                                 "      ],\n"
                                 "      \"devices\": [\n"
                                 "        {\n"
                                 "          \"device_id\": \"vireon.delay\",\n"
                                 "          \"enabled\": false,\n"
                                 "          \"id\": \"" +
                                 fixed_id_text('5') +
                                 "\",\n"
                                 "          \"parameters\": {\n"
                                 "            \"feedback\": 1.0,\n"
                                 "            \"mix\": 0.5\n"
                                 "          }\n"
                                 "        }\n"
                                 "      ],\n"
                                 "      \"id\": \"" +
                                 fixed_id_text('2') +
                                 "\",\n"
                                 "      \"name\": \"Bass\",\n"
                                 "      \"volume\": 0.5\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}\n";
    EXPECT_EQ(project_to_json(project, {}), expected);
}

// The searched piece includes the indentation and the trailing comma, so it also proves that
// "samples" is a top-level member with another member after it. The samples come from the second
// argument of the writer and are not part of the Project.
TEST(ProjectDocument, SamplesAreWrittenWhenGiven) {
    const std::string text = project_to_json(fresh_project(), {{"kick.wav", "UklGRg=="}});
    EXPECT_NE(text.find("  \"samples\": {\n    \"kick.wav\": \"UklGRg==\"\n  },\n"),
              std::string::npos)
        << text;
}

// --- Non-finite numbers and invalid text never break a written file -----------

TEST(ProjectDocument, NonFiniteNumbersAreWrittenAsTheFieldDefault) {
    // JSON has no notation for these values, and nlohmann::json would write them as null, which is
    // not a number when read back. The test spreads NaN and both infinities over the number fields
    // of the nested records.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Project project = fresh_project();
    project.masterVolume = nan;
    project.tempoBpm = inf;
    project.tempoEvents = {{0, inf}};
    // The loop has to be on, because a disabled loop writes no range and the infinite end below
    // would never reach the writer.
    project.loopEnabled = true;
    project.loopEndBeats = -inf;
    Track track;
    track.volume = nan;
    track.pan = inf;
    // The level is finite and above zero, so that the NaN pan is the value under test in this
    // send.
    track.sends.push_back(Send{fixed_id('9'), 0.5, false, nan});
    Clip clip;
    clip.lengthBeats = nan;
    clip.swing = nan;
    Note note;
    note.probability = nan;
    note.startBeats = inf;
    clip.notes.push_back(note);
    track.clips.push_back(clip);
    Device device;
    device.typeId = "vireon.gain";
    // Parameters form a free map from name to number, so there is no field of the record to supply
    // a default; the check further down expects 0.0.
    device.parameters["gain"] = nan;
    track.devices.push_back(device);
    AutomationLane lane;
    lane.kind = AutomationTargetKind::TrackVolume;
    lane.points.push_back(AutomationPoint{nan, inf, {}});
    track.automation.push_back(lane);
    Macro macro;
    macro.value = nan;
    track.macros.push_back(macro);
    project.tracks.push_back(track);

    const std::string text = project_to_json(project, {});
    // One search over the whole text covers every field at once, since a non-finite number that
    // slipped through would appear as null. Nothing else in this project puts that word into the
    // text.
    EXPECT_EQ(text.find("null"), std::string::npos) << text;

    // Reading the text back shows which value took the place of each non-finite one.
    Project back;
    std::string error;
    ASSERT_TRUE(project_from_json(text, back, &error, nullptr, nullptr)) << error;
    EXPECT_EQ(back.masterVolume, 1.0);
    EXPECT_EQ(back.tempoBpm, 120.0);
    // The end was minus infinity, yet it returns as the default 16.0 and is not clamped to the
    // loop start or to zero.
    EXPECT_EQ(back.loopEndBeats, 16.0);
    const Track& t = back.tracks.at(0);
    EXPECT_EQ(t.volume, 1.0);
    EXPECT_EQ(t.pan, 0.0);
    EXPECT_EQ(t.clips.at(0).lengthBeats, 4.0);
    EXPECT_EQ(t.clips.at(0).notes.at(0).probability, 1.0);
    EXPECT_EQ(t.clips.at(0).notes.at(0).startBeats, 0.0);
    EXPECT_EQ(t.devices.at(0).parameters.at("gain"), 0.0);
    // A point with a NaN beat is kept and placed at beat 0, so the lane still has its one point
    // after the round trip.
    EXPECT_EQ(t.automation.at(0).points.at(0).beat, 0.0);
    EXPECT_EQ(t.macros.at(0).value, 0.0);
}

// The library's dump throws on malformed UTF-8 unless told to replace it. The bad bytes are put
// into a value, a track name, a parameter key and a sample name, because keys pass through the
// serialiser just as values do.
TEST(ProjectDocument, InvalidUtf8IsReplacedNotThrown) {
    Project project = fresh_project();
    // The bytes FF and FE cannot occur anywhere in valid UTF-8.
    project.name = "bad \xff\xfe name";
    Track track;
    // E2 82 opens a three-byte sequence whose last byte is missing, which is what cutting a string
    // at a byte limit leaves behind.
    track.name = "cut \xe2\x82";
    Device device;
    device.typeId = "vireon.gain";
    // C3 starts a two-byte sequence, so this key ends in the middle of a character.
    device.parameters["g\xc3"] = 1.0;
    track.devices.push_back(device);
    project.tracks.push_back(track);

    std::string text;
    ASSERT_NO_THROW(text = project_to_json(project, {{"a\xff.wav", "AA=="}}));
    Project back;
    std::string error;
    std::vector<std::string> warnings;
    SampleMap samples;
    ASSERT_TRUE(project_from_json(text, back, &error, &warnings, &samples)) << error;
    // rfind with position 0 can match only at the start, so this is a prefix test: the valid text
    // before the bad bytes is unchanged.
    EXPECT_EQ(back.name.rfind("bad ", 0), 0u);
    EXPECT_NE(back.name.find("\xef\xbf\xbd"), std::string::npos); // U+FFFD
    // The sample entry survives under its repaired name. Only the count is checked, not the name.
    EXPECT_EQ(samples.size(), 1u);
}

// --- Round trip -----------------------------------------------------------------

// A document with kept members at every level that keeps them.
const char* kRichDocument = R"({
  "format": "vireon-project",
  "format_version": 1,
  "id": "0e5a2f9c-1b7d-4c3e-9f00-a1b2c3d4e5f6",
  "name": "Everything",
  "tempo_bpm": 128.0,
  "tempo_events": [{"tick": 0, "bpm": 128.0}, {"tick": 7680, "bpm": 140.5}],
  "time_signature_events": [{"tick": 0, "numerator": 7, "denominator": 8}],
  "loop_enabled": true, "loop_start_beats": 2.0, "loop_end_beats": 10.0,
  "master_volume": 0.8, "active_view": 1, "timeline_view_start_beats": 3.5,
  "x-color": "teal",
  "x-future": {"nested": [1, 2.5, "three", null, true]},
  "master_devices": [
    {"id": "11111111-2222-4333-8444-555555555555", "device_id": "vireon.limiter",
     "parameters": {"ceiling": -0.3}, "x-dev": 1}
  ],
  "tracks": [
    {
      "id": "21111111-2222-4333-8444-555555555555", "name": "Lead",
      "kind": "drums", "muted": true, "solo": true, "volume": 0.7, "pan": -0.25,
      "group_id": "31111111-2222-4333-8444-555555555555",
      "instrument_patch": "Saw Lead", "instrument_config": {"voices": 8},
      "x-track": [1, 2],
      "sends": [{"target": "41111111-2222-4333-8444-555555555555", "level": 0.5,
                 "pre": true, "pan": 0.1, "x-send-dropped": 1}],
      "clips": [
        {"id": "51111111-2222-4333-8444-555555555555", "name": "Intro",
         "start_beats": 4.0, "length_beats": 8.0, "audio_source": "vox.wav",
         "audio_offset_seconds": 1.5, "warp": true, "swing": 0.3, "x-clip": "c",
         "notes": [{"id": "61111111-2222-4333-8444-555555555555", "pitch": 64,
                    "velocity": 90, "start_beats": 0.25, "length_beats": 0.5,
                    "probability": 0.5, "x-note": {"a": 1}}],
         "controls": [{"id": "71111111-2222-4333-8444-555555555555", "controller": 1,
                       "beat": 2.0, "value": 0.75, "x-cc": false}]}
      ],
      "devices": [
        {"id": "81111111-2222-4333-8444-555555555555", "device_id": "vireon.delay",
         "name": "Echo", "enabled": false, "parameters": {"mix": 0.5, "time": 0.25},
         "sidechain": "21111111-2222-4333-8444-555555555555"}
      ],
      "note_effects": [
        {"id": "91111111-2222-4333-8444-555555555555", "note_effect_id": "vireon.note.arp",
         "parameters": {"rate": 4.0}, "x-ne": "kept"}
      ],
      "macros": [
        {"id": "a1111111-2222-4333-8444-555555555555", "name": "Space", "value": 0.4,
         "x-macro": 3,
         "targets": [{"device_id": "81111111-2222-4333-8444-555555555555",
                      "parameter": "mix", "low": 0.1, "high": 0.9}]}
      ],
      "automation": [
        {"target": "device", "device_id": "81111111-2222-4333-8444-555555555555",
         "key": "mix", "x-lane": "l",
         "points": [{"beat": 4.0, "value": 0.2, "x-point": "p"}, {"beat": 1.0, "value": 0.9}]},
        {"target": "track_volume", "points": [{"beat": 0.0, "value": 1.0}]}
      ]
    }
  ]
})";

// The carried sounds are written without the library's serialiser; the text
// must stay the one it gives for the same document.
TEST(ProjectDocument, CarriedSoundsAreWrittenAsTheLibraryWritesThem) {
    // Reads the rich document first, so that the carried sounds have to be placed among many real
    // members and not into a nearly empty object.
    Project project;
    std::string error;
    ASSERT_TRUE(project_from_json(kRichDocument, project, &error, nullptr, nullptr)) << error;
    // Kept members whose names sort right around "samples", and one named so.
    json& kept = project.extras.get_mutable();
    // Byte order gives "s", "sample", "samples", "samples-old", "samplesz". A writer that puts the
    // sounds in by position has to find the right gap between these neighbours.
    kept["sample"] = 1;
    kept["samples-old"] = {{"a", "b"}};
    kept["samplesz"] = 2.5;
    kept["s"] = "x";
    // Clashes with the carried sounds. When sounds are given they must replace this value, just as
    // the assignment to document["samples"] does below; two members of one name would break the
    // comparison.
    kept["samples"] = "kept";
    // Names and values are chosen for their escaping: quotes, a backslash, a tab, multi-byte
    // characters, an invalid byte and an empty value. The last value is not Base64 at all, which
    // shows that text given in this form is written as an ordinary string without being decoded.
    // One name is split into two literals because the "e" would otherwise be taken as another
    // digit of the \x escape.
    const SampleMap base64 = {
        {"kick.wav", "AAEC"},
        {"say \"hi\".wav", "Zm8="},
        {"back\\slash.wav", ""},
        {"F\xc3\xbc\xc3\x9f"
         "e \xe2\x99\xaa.wav",
         "//79/A=="},
        {"tab\t.wav", "Zm9vYmFy"},
        {"bad \xff.wav", "not \"Base64\"\n\xc3\xa9"},
    };
    // The generic serialiser's text of the same document.
    const std::string without = project_to_json(project, {});
    // Parsing the text written without sounds gives a generic document to which the sounds can be
    // added.
    json document = json::parse(without);
    // Establishes the premise of the comparison: parsing and dumping must reproduce the text
    // exactly, or the expected strings below would differ for reasons unrelated to the sounds. The
    // dump has no final newline, so one is added each time.
    ASSERT_EQ(core::dump_json_indented(document) + "\n", without);
    // Starts as an explicit object, so that it would be written as {} and not as null if the map
    // were empty.
    json carried = json::object();
    for (const auto& [name, text] : base64) carried[name] = text;
    document["samples"] = carried;
    const std::string expected = core::dump_json_indented(document) + "\n";

    EXPECT_EQ(project_to_json(project, base64), expected);

    // Given as bytes, the sounds are encoded while writing, to the same text.
    SampleMap bytes = {
        {"kick.wav", std::string("\x00\x01\x02", 3)},
        {"say \"hi\".wav", "fo"},
        {"back\\slash.wav", ""},
        {"F\xc3\xbc\xc3\x9f"
         "e \xe2\x99\xaa.wav",
         "\xff\xfe\xfd\xfc"},
        {"tab\t.wav", "foobar"},
    };
    // The invalidly named entry has no counterpart among the bytes, since its value is not the
    // encoding of anything. It is removed from both the text map and the document so that all
    // sides describe the same sounds.
    SampleMap encodable = base64;
    encodable.erase("bad \xff.wav");
    document["samples"].erase("bad \xff.wav");
    // The lengths cover each padding case of Base64: 3 bytes give 4 characters without padding, 2
    // bytes end in one "=", 4 bytes end in two, and an empty sound gives an empty string.
    EXPECT_EQ(project_to_json(project, bytes, SampleForm::Bytes),
              core::dump_json_indented(document) + "\n");
    // The same sounds handed over as ready-made text must give an identical file, so callers can
    // choose either form without changing the output.
    EXPECT_EQ(project_to_json(project, bytes, SampleForm::Bytes),
              project_to_json(project, encodable));
}

// Compares the second text with the first written text and not with the source document, because
// the first pass normalises: it sorts points, drops unknown members of sends and lays the text out
// afresh. After that pass nothing may change any more.
TEST(ProjectRoundTrip, WriteReadWriteIsAFixedPointWithKeptMembersEverywhere) {
    Project first;
    std::string error;
    ASSERT_TRUE(project_from_json(kRichDocument, first, &error, nullptr, nullptr)) << error;
    const std::string written = project_to_json(first, {{"vox.wav", "AAEC"}});

    Project second;
    SampleMap samples;
    ASSERT_TRUE(project_from_json(written, second, &error, nullptr, &samples)) << error;
    // Record equality takes in the extras too, so a kept member lost on the way would show here as
    // well as in the text.
    EXPECT_EQ(second, first);
    EXPECT_EQ(samples, (SampleMap{{"vox.wav", "AAEC"}}));
    EXPECT_EQ(project_to_json(second, samples), written);

    // Every level kept its own unknown member, and only it.
    const json doc = json::parse(written);
    // From here the written text is examined through a parsed copy, level by level, which pins
    // down where each unknown member ended up.
    EXPECT_EQ(doc["x-color"], "teal");
    EXPECT_EQ(doc["x-future"], json::parse(R"({"nested": [1, 2.5, "three", null, true]})"));
    EXPECT_EQ(doc["master_devices"][0]["x-dev"], 1);
    const json& track = doc["tracks"][0];
    EXPECT_EQ(track["x-track"], json::parse("[1, 2]"));
    // "drums" is not a known kind; the track plays as MIDI, but the original word is written back.
    EXPECT_EQ(track["kind"], "drums");
    // Sends are the exception among the records of this track: they carry no extras, so the
    // unknown member is gone after the first write.
    EXPECT_FALSE(track["sends"][0].contains("x-send-dropped"));
    EXPECT_EQ(track["clips"][0]["x-clip"], "c");
    EXPECT_EQ(track["clips"][0]["notes"][0]["x-note"], json::parse(R"({"a": 1})"));
    // The kept value is false, so this also shows that a kept member is not dropped for looking
    // like a default.
    EXPECT_EQ(track["clips"][0]["controls"][0]["x-cc"], false);
    // A device's sidechain is written back under its own name; further down the same id is
    // obtained from the record with sidechain_source.
    EXPECT_EQ(track["devices"][0]["sidechain"], "21111111-2222-4333-8444-555555555555");
    EXPECT_EQ(track["note_effects"][0]["x-ne"], "kept");
    EXPECT_EQ(track["macros"][0]["x-macro"], 3);
    EXPECT_EQ(track["automation"][0]["x-lane"], "l");
    // Points come back sorted by beat, the kept member with its point.
    EXPECT_EQ(track["automation"][0]["points"][0]["beat"], 1.0);
    // This point was first in the source, at beat 4.0, and moved to index 1 behind the one at beat
    // 1.0.
    EXPECT_EQ(track["automation"][0]["points"][1]["x-point"], "p");
    // The volume lane was given no key, and an empty key is not written.
    EXPECT_FALSE(track["automation"][1].contains("key"));

    // Fields read as given.
    const Track& lead = first.tracks.at(0);
    EXPECT_EQ(first.tempoBpm, 128.0);
    EXPECT_EQ(first.tempoEvents.size(), 2u);
    EXPECT_EQ(first.timeSignatureEvents.at(0).numerator, 7);
    EXPECT_EQ(lead.kind, TrackKind::Midi) << "a kind this version does not know plays as MIDI";
    EXPECT_EQ(lead.groupId, testing::id_of("31111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(lead.sends.at(0),
              (Send{testing::id_of("41111111-2222-4333-8444-555555555555"), 0.5, true, 0.1}));
    EXPECT_EQ(lead.macros.at(0).targets.at(0).low, 0.1);
    EXPECT_EQ(sidechain_source(lead.devices.at(0)), "21111111-2222-4333-8444-555555555555");
}

// Starts from records built in code and not from text, so it shows that what the program creates,
// not only what it once read, comes back equal.
TEST(ProjectRoundTrip, RecordsSurviveWriteAndRead) {
    Project project = fresh_project();
    project.name = "Built";
    project.tempoEvents = {{0, 100.0}, {960, 110.0}};
    project.tempoBpm = 100.0;
    Track track;
    track.id = fixed_id('2');
    Clip clip;
    clip.id = fixed_id('3');
    ControlEvent bend;
    bend.id = fixed_id('4');
    // Negative values are allowed here because the event has no controller number set; for a
    // numbered controller the reader would raise this to 0.
    bend.value = -0.5;
    clip.controls.push_back(bend);
    track.clips.push_back(clip);
    track.extras = JsonValue(json{{"x", json::array({1, 2})}});
    project.tracks.push_back(track);
    // An extra named like a known member must not overwrite it. The file gets "name" from the
    // record, so the reader sees "Built", treats it as known, and only "kept" returns as an extra.
    project.extras = JsonValue(json{{"kept", "yes"}, {"name", "loses to the known member"}});

    Project back;
    std::string error;
    ASSERT_TRUE(project_from_json(project_to_json(project, {}), back, &error, nullptr, nullptr))
        << error;
    EXPECT_EQ(back.name, "Built");
    EXPECT_EQ(back.extras.get(), json({{"kept", "yes"}}));
    // The clashing extra cannot survive by design, so the original extras are put back before
    // comparing. All other fields must then match.
    back.extras = project.extras;
    EXPECT_EQ(back, project);
}

// --- Record readers: the edge cases of the formats ------------------------------

TEST(TrackObject, OnlyABadIdReadsAsADefaultMidiTrack) {
    Track track;
    std::string error;
    ASSERT_TRUE(track_from_json(json{{"id", "not an id"}}, track, &error)) << error;
    EXPECT_FALSE(is_nil(track.id));
    EXPECT_EQ(track.kind, TrackKind::Midi);
    EXPECT_EQ(track.volume, 1.0);
    EXPECT_TRUE(track.instrumentConfig.is_empty_object());
    json written = track_to_json(track);
    // The generated id cannot be predicted, so it is removed before comparing. What remains shows
    // the smallest track: name, clips and devices are written even when empty, and the rest is
    // omitted at its default.
    written.erase("id");
    EXPECT_EQ(written, json::parse(R"({"name": "", "clips": [], "devices": []})"));
}

// Separates how a kind is played from how it is stored, so a file with an unfamiliar kind can be
// saved again without losing the word.
TEST(TrackObject, KindIsReadByNameAndWrittenBackAsGiven) {
    // Matching is case-sensitive: "Audio" is unknown, reads as MIDI and is written back unchanged.
    // A kind that is not a string, such as 3, also reads as MIDI but is not preserved. Plain
    // "midi" is the default and is omitted on writing.
    const struct {
        json kind; // null: no "kind" member
        TrackKind read;
        json written; // null: not written
    } kCases[] = {
        {nullptr, TrackKind::Midi, nullptr},     {"midi", TrackKind::Midi, nullptr},
        {"audio", TrackKind::Audio, "audio"},    {"group", TrackKind::Group, "group"},
        {"return", TrackKind::Return, "return"}, {"drums", TrackKind::Midi, "drums"},
        {"Audio", TrackKind::Midi, "Audio"},     {3, TrackKind::Midi, nullptr},
    };
    for (const auto& c : kCases) {
        json value{{"name", "T"}};
        if (!c.kind.is_null()) value["kind"] = c.kind;
        Track track;
        std::string error;
        ASSERT_TRUE(track_from_json(value, track, &error)) << error;
        EXPECT_EQ(track.kind, c.read) << c.kind;
        const json written = track_to_json(track);
        // A missing member is turned into a null json, so that it can be compared with the null
        // that stands for "not written" in the table.
        EXPECT_EQ(written.contains("kind") ? written["kind"] : json(), c.written) << c.kind;
        Track again;
        ASSERT_TRUE(track_from_json(written, again, &error)) << error;
        // Holds for the unknown kinds too, so the stored word has to be part of what the track
        // carries. The id matches because the first read generated it and the write included it.
        EXPECT_EQ(again, track) << c.kind;
    }
}

// A level of zero alone must not discard a send that has other settings: raising the level later
// would otherwise find the pan and the pre switch reset.
TEST(TrackObject, ASilentSendKeepsItsPanAndPre) {
    const std::string target = fixed_id_text('4');
    const json value = json::parse(R"({"sends": [{"target": ")" + target +
                                   R"(", "level": 0.0, "pre": true, "pan": -0.5}]})");
    Track track;
    std::string error;
    ASSERT_TRUE(track_from_json(value, track, &error)) << error;
    ASSERT_EQ(track.sends.size(), 1u);
    EXPECT_EQ(track.sends[0].level, 0.0);
    EXPECT_TRUE(track.sends[0].pre);
    EXPECT_EQ(track.sends[0].pan, -0.5);
    // Writing and reading once more shows that the writer keeps the silent send as well, not only
    // the reader.
    Track again;
    ASSERT_TRUE(track_from_json(track_to_json(track), again, &error)) << error;
    EXPECT_EQ(again.sends, track.sends);
}

// Mixes valid and unusable entries in the same arrays. Reading must succeed, dropping the bad
// entries one by one without refusing the track.
TEST(TrackObject, KindSendsAndLanesFollowTheirRules) {
    const std::string target = fixed_id_text('4');
    const std::string device = fixed_id_text('5');
    const json value = json::parse(R"({"kind": 3,
        "sends": [{"target": ")" + target +
                                   R"(", "level": 0.0},
                  {"target": ")" + target +
                                   R"(", "level": 0.5},
                  {"target": "bad", "level": 0.5}, 7],
        "devices": [{"id": ")" + device +
                                   R"(", "device_id": "vireon.delay"}],
        "automation": [
          {"target": "instrument", "points": [{"beat": 4, "value": 0.5}]},
          {"target": "instrument", "key": "cutoff", "points": [{"beat": 4, "value": 0.5}]},
          {"target": "track_pan", "key": "x", "points": [{"beat": 1, "value": 0.5}]},
          {"target": "device", "device_id": ")" +
                                   fixed_id_text('6') + R"(", "key": "mix",
           "points": [{"beat": 1, "value": 0.5}]},
          {"target": "track_volume", "points": []},
          {"target": "track_volume", "points": [{"beat": 4, "value": 1}, {"beat": 1, "value": 2},
                                                {"beat": 1, "value": 3}, {"beat": "x", "value": 1}]},
          "not a lane"
        ]})");
    Track track;
    std::string error;
    ASSERT_TRUE(track_from_json(value, track, &error)) << error;
    EXPECT_EQ(track.kind, TrackKind::Midi);
    // Four entries go in and one is left: the silent one without pan or pre, the one with an
    // unreadable target and the bare number are gone.
    ASSERT_EQ(track.sends.size(), 1u);
    // The post-fader, centred send writes only target and level; "pre" and "pan" are left out at
    // their defaults.
    EXPECT_EQ(track_to_json(track)["sends"][0],
              json::parse(R"({"target": ")" + target + R"(", "level": 0.5})"));
    // Of seven lanes three remain. Dropped are the instrument lane without a key, the device lane
    // whose id matches no device of this track, the volume lane without points, and the entry that
    // is not an object.
    ASSERT_EQ(track.automation.size(), 3u);
    EXPECT_EQ(track.automation[0].key, "cutoff");
    EXPECT_EQ(track.automation[1].kind, AutomationTargetKind::TrackPan);
    // A pan lane needs no key to be valid, but a given one is kept.
    EXPECT_EQ(track.automation[1].key, "x");
    const auto& points = track.automation[2].points;
    // The point whose beat is a string is dropped. The others are sorted by beat, and the two at
    // beat 1 keep their order in the file: beats 4, 1, 1 with values 1, 2, 3 become values 2, 3,
    // 1.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].value, 2.0);
    EXPECT_EQ(points[1].value, 3.0);
    EXPECT_EQ(points[2].value, 1.0);
}

// Shows which numbers the readers limit and which they take as given, and what a missing
// controller number means.
TEST(NoteAndControlObjects, ClampAndDefaults) {
    Note note;
    ASSERT_TRUE(
        note_from_json(json::parse(R"({"pitch": 200, "probability": 1.7})"), note, nullptr));
    // Pitch is not limited on reading: 200 stays 200, above the MIDI range of 0 to 127, so code
    // using a note cannot rely on the reader for that range.
    EXPECT_EQ(note.pitch, 200);
    // 1.7 is limited to 1.0, which is also the default, so the writer then omits the member.
    EXPECT_EQ(note.probability, 1.0);
    EXPECT_FALSE(note_to_json(note).contains("probability"));

    ASSERT_TRUE(note_from_json(json::parse(R"({"pitch": 61.9, "velocity": -3.9})"), note, nullptr));
    // Fractions are cut off towards zero, not rounded: 61.9 becomes 61, and -3.9 becomes -3 where
    // rounding down would give -4.
    EXPECT_EQ(note.pitch, 61);
    EXPECT_EQ(note.velocity, -3);

    ControlEvent event;
    ASSERT_TRUE(control_event_from_json(json::parse(R"({"value": -0.5})"), event, nullptr));
    // Without a "controller" member the number is -1, and for such an event the value may be
    // negative. With controller 1 the same -0.5 is raised to 0.0, as the second read shows.
    EXPECT_EQ(event.controller, -1);
    EXPECT_EQ(event.value, -0.5);
    ASSERT_TRUE(control_event_from_json(json::parse(R"({"controller": 1, "value": -0.5})"), event,
                                        nullptr));
    EXPECT_EQ(event.value, 0.0);
}

// Ids must be unique among the notes and among the control events of a clip. Unlike an unreadable
// id, which is replaced, a repeated one fails the whole clip, and each list has its own message.
TEST(ClipObject, DuplicateIdsInsideAProjectClipAreRejected) {
    const std::string id = fixed_id_text('7');
    std::string error;
    Clip clip;
    EXPECT_FALSE(clip_object_from_json(
        json::parse(R"({"notes": [{"id": ")" + id + R"("}, {"id": ")" + id + R"("}]})"), clip,
        &error));
    EXPECT_EQ(error, "two notes in the same clip share an id");
    EXPECT_FALSE(clip_object_from_json(
        json::parse(R"({"controls": [{"id": ")" + id + R"("}, {"id": ")" + id + R"("}]})"), clip,
        &error));
    EXPECT_EQ(error, "two control events in the same clip share an id");
}

// --- Devices, note effects and macros ------------------------------------------

TEST(DeviceObject, DefaultsAndIgnoredMembers) {
    Device device;
    std::string error;
    ASSERT_TRUE(device_from_json(
        json::parse(R"({"device_id": "vireon.delay", "enabled": "no", "parameters": [1, 2]})"),
        device, &error))
        << error;
    // "no" is a string and not a boolean, so it counts as missing and the device stays enabled.
    // Likewise an array is not accepted as parameters.
    EXPECT_TRUE(device.enabled);
    EXPECT_TRUE(device.parameters.empty());
    // Known members of the wrong type are discarded, not kept as extras; otherwise the bad values
    // would return in the next file.
    EXPECT_TRUE(device.extras.is_empty_object());
    json written = device_to_json(device);
    // "parameters" is written even when empty, as an object and not as the array that was read.
    EXPECT_EQ(written["parameters"], json::object());
    EXPECT_FALSE(written.contains("enabled"));
    EXPECT_FALSE(written.contains("name"));

    // The same unreadable id is read twice and must give two different ids: the replacement is
    // made anew each time and not derived from the text. These calls also show that a null error
    // pointer is accepted.
    Device again;
    ASSERT_TRUE(
        device_from_json(json::parse(R"({"device_id": "x", "id": "nope"})"), again, nullptr));
    Device third;
    ASSERT_TRUE(
        device_from_json(json::parse(R"({"device_id": "x", "id": "nope"})"), third, nullptr));
    EXPECT_NE(again.id, third.id);
}

TEST(MacroObject, TargetsAndValue) {
    Macro macro;
    std::string error;
    ASSERT_TRUE(macro_from_json(json::parse(R"({"value": 1.5, "x": 1,
        "targets": [{"parameter": "mix", "low": "0", "x-dropped": 2}]})"),
                                macro, &error));
    // The value is taken as given and not limited to 1.
    EXPECT_EQ(macro.value, 1.5);
    ASSERT_EQ(macro.targets.size(), 1u);
    // "0" is a string, so the default 0.0 is used; the text is not converted.
    EXPECT_EQ(macro.targets[0].low, 0.0);
    // A target without a device id still receives a non-nil one.
    EXPECT_FALSE(is_nil(macro.targets[0].deviceId));
    const json written = macro_to_json(macro);
    EXPECT_EQ(written["x"], 1);
    // The four members are the device id, the parameter and the two ends of the range. The unknown
    // one is dropped, since targets keep no extras, unlike the macro itself with its "x".
    EXPECT_EQ(written["targets"][0].size(), 4u);

    // The smallest macro still writes an empty target list, but leaves out a value at its default.
    Macro empty;
    ASSERT_TRUE(macro_from_json(json::object(), empty, nullptr));
    EXPECT_EQ(macro_to_json(empty)["targets"], json::array());
    EXPECT_FALSE(macro_to_json(empty).contains("value"));
}

// The names passed in are the known ones and are skipped. A member whose value is null is still
// copied, because its presence is what counts.
TEST(KeptMembers, ExtrasFromJsonCopiesOnlyUnknownMembers) {
    const json object = json::parse(R"({"a": 1, "b": [2], "c": null})");
    EXPECT_EQ(extras_from_json(object, {"a"}), json::parse(R"({"b": [2], "c": null})"));
}

} // namespace
} // namespace vireon::model
