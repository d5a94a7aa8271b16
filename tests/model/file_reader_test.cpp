/*
 * Feeds small JSON texts to project_from_json and compares the resulting project, error text,
 * warnings and samples with exact expected values. Refused documents go through one parameterized
 * table, and each accepted or partly accepted document has a test of its own. Some results are
 * also written back with project_to_json and parsed again, to see which members survive a round
 * trip. The upgrade steps are called directly on parsed JSON as well, because the reader puts its
 * own prefix in front of their error messages. Most texts come from two helpers that wrap a
 * fragment in a valid header, so that only the fragment differs between cases.
 */
#include "model/project_json.h"
#include "tests/model/file_test_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vireon::model {
namespace {

using nlohmann::json;
using testing::fixed_id_text;

// A minimal project document around the given members.
std::string doc(const std::string& members) {
    // The comma is added only when there are members, since a trailing comma would make the text
    // invalid JSON. doc("") therefore yields a header without "tracks", which the NoTracks case
    // relies on to get past the parser and reach the track check.
    return R"({"format": "vireon-project", "format_version": 1)" +
           (members.empty() ? std::string() : ", " + members) + "}";
}

// A document with one track holding the given members.
std::string track_doc(const std::string& members) {
    return doc(R"("tracks": [{)" + members + "}]");
}

// The repeated id in the duplicate cases, in the form "aaaaaaaa-aaaa-...". It is spliced into raw
// strings that stop right after the opening quote of a JSON value and resume with the closing
// quote, so the pieces around it must keep those quotes.
const std::string kA = fixed_id_text('a');
// An id that no device in these documents has, used for a reference that leads nowhere.
const std::string kB = fixed_id_text('b');

struct FailureCase {
    // Becomes the last part of the generated test name, so it must be unique in the table and use
    // only characters that GoogleTest accepts in names.
    const char* label;
    std::string text;
    // Compared in full, so a change of wording in the reader has to be repeated here.
    std::string message;
};

class ProjectReaderFailure : public ::testing::TestWithParam<FailureCase> {};

// Runs once per table row. The same text is read twice, with and without an error string, and both
// calls must return false.
TEST_P(ProjectReaderFailure, FailsWithItsMessageAndLeavesTheProjectAlone) {
    Project out = testing::fresh_project();
    out.name = "untouched";
    // Copied after the rename, so the comparison below fails both if the reader resets the project
    // to defaults and if it stores part of the document before noticing the error.
    const Project before = out;
    std::string error;
    EXPECT_FALSE(project_from_json(GetParam().text, out, &error, nullptr, nullptr));
    EXPECT_EQ(error, GetParam().message);
    EXPECT_EQ(out, before);
    // A null error pointer is allowed.
    EXPECT_FALSE(project_from_json(GetParam().text, out, nullptr, nullptr, nullptr));
}

// Each row should contain a single fault, because the reader reports one message and a second
// fault could hide the one under test. The expected texts also pin down details: a version of -1
// gives the upgrade message behind a "could not read this project file: " prefix, and a macro name
// containing quotes appears in its message without escaping.
INSTANTIATE_TEST_SUITE_P(
    Table, ProjectReaderFailure,
    ::testing::Values(
        FailureCase{"EmptyText", "", "the file is not valid JSON"},
        FailureCase{"Array", "[]", "the file is not valid JSON"},
        FailureCase{"Number", "42", "the file is not valid JSON"},
        FailureCase{"Comment", "/* c */ " + doc(R"("tracks": [])"), "the file is not valid JSON"},
        FailureCase{"TrailingText", doc(R"("tracks": [])") + " x", "the file is not valid JSON"},
        FailureCase{"WrongFormat", R"({"format": "vireon-clip", "tracks": []})",
                    "this is not a Vireon project file"},
        FailureCase{"NoFormat", R"({"format_version": 1, "tracks": []})",
                    "this is not a Vireon project file"},
        FailureCase{"NoTracks", doc(""), "the project has no list of tracks"},
        FailureCase{"TracksNotArray", doc(R"("tracks": {})"), "the project has no list of tracks"},
        FailureCase{"NegativeVersion",
                    R"({"format": "vireon-project", "format_version": -1, "tracks": []})",
                    "could not read this project file: don't know how to upgrade a project file "
                    "from format version -1"},
        FailureCase{"TrackNotObject", doc(R"("tracks": [1])"), "a track must be an object"},
        FailureCase{"TwoTracksOneId",
                    doc(R"("tracks": [{"id": ")" + kA + R"("}, {"id": ")" + kA + R"("}])"),
                    "two tracks in the project share an id"},
        FailureCase{"TwoMasterDevicesOneId",
                    doc(R"("tracks": [], "master_devices": [{"id": ")" + kA +
                        R"(", "device_id": "a"}, {"id": ")" + kA + R"(", "device_id": "b"}])"),
                    "two devices in the master chain share an id"},
        FailureCase{"MasterDeviceWithoutType", doc(R"("tracks": [], "master_devices": [{}])"),
                    "a device needs a \"device_id\""},
        FailureCase{"ClipNotObject", track_doc(R"("clips": ["x"])"), "a clip must be an object"},
        FailureCase{"TwoClipsOneId",
                    track_doc(R"("clips": [{"id": ")" + kA + R"("}, {"id": ")" + kA + R"("}])"),
                    "two clips on the same track share an id"},
        FailureCase{"TwoDevicesOneId",
                    track_doc(R"("devices": [{"id": ")" + kA + R"(", "device_id": "a"},
                                             {"id": ")" +
                              kA + R"(", "device_id": "a"}])"),
                    "two devices on the same track share an id"},
        FailureCase{"TwoNoteEffectsOneId",
                    track_doc(R"("note_effects": [{"id": ")" + kA + R"(", "note_effect_id": "a"},
                                                  {"id": ")" +
                              kA + R"(", "note_effect_id": "a"}])"),
                    "two note effects on the same track share an id"},
        FailureCase{
            "MacroMappingToMissingDevice",
            track_doc(R"("macros": [{"name": "Wide \"X\"", "targets": [{"parameter": "mix"}]}])"),
            "a macro mapping points at a device this track does not have (macro \"Wide "
            "\"X\"\")"},
        FailureCase{"NoteNotObject", track_doc(R"("clips": [{"notes": [null]}])"),
                    "a note must be an object"},
        FailureCase{"TwoNotesOneId",
                    track_doc(R"("clips": [{"notes": [{"id": ")" + kA + R"("}, {"id": ")" + kA +
                              R"("}]}])"),
                    "two notes in the same clip share an id"},
        FailureCase{"ControlNotObject", track_doc(R"("clips": [{"controls": [[]]}])"),
                    "a control event must be an object"},
        FailureCase{"TwoControlsOneId",
                    track_doc(R"("clips": [{"controls": [{"id": ")" + kA + R"("}, {"id": ")" + kA +
                              R"("}]}])"),
                    "two control events in the same clip share an id"},
        FailureCase{"DeviceNotObject", track_doc(R"("devices": [3])"),
                    "a device needs a \"device_id\""},
        FailureCase{"DeviceTypeNotString", track_doc(R"("devices": [{"device_id": 3}])"),
                    "a device needs a \"device_id\""},
        FailureCase{
            "KnobNotNumber",
            track_doc(R"("devices": [{"device_id": "vireon.delay", "parameters": {"mix": true}}])"),
            "knob \"mix\" of device vireon.delay must be a number"},
        FailureCase{"NoteEffectWithoutType", track_doc(R"("note_effects": [{"device_id": "x"}])"),
                    "a note effect needs a \"note_effect_id\""},
        FailureCase{"SettingNotNumber",
                    track_doc(R"("note_effects": [{"note_effect_id": "vireon.note.arp",
                                                   "parameters": {"rate": "fast"}}])"),
                    "setting \"rate\" of note effect vireon.note.arp must be a number"},
        FailureCase{"MacroNotObject", track_doc(R"("macros": [1])"), "a macro must be an object"},
        FailureCase{"MacroTargetsNotList", track_doc(R"("macros": [{"targets": {}}])"),
                    "a macro's \"targets\" must be a list"},
        FailureCase{"MacroTargetWithoutParameter", track_doc(R"("macros": [{"targets": [{}]}])"),
                    "each macro target needs a \"parameter\" knob key"},
        FailureCase{"MacroTargetNotObject", track_doc(R"("macros": [{"targets": ["mix"]}])"),
                    "each macro target needs a \"parameter\" knob key"}),
    [](const auto& info) { return std::string(info.param.label); });

// An empty track list is enough for a successful read. The tempo and time signature lists are
// still not empty: each holds one event at tick 0, and the tempo event agrees with tempoBpm. The
// id is non-nil although the document gives none.
TEST(ProjectReader, EmptyTrackListReadsAsDefaults) {
    Project out;
    std::string error;
    ASSERT_TRUE(project_from_json(doc(R"("tracks": [])"), out, &error, nullptr, nullptr));
    EXPECT_EQ(out.name, "Untitled");
    EXPECT_EQ(out.tempoBpm, 120.0);
    EXPECT_EQ(out.tempoEvents, (std::vector<TempoEvent>{{0, 120.0}}));
    EXPECT_EQ(out.timeSignatureEvents, (std::vector<TimeSignatureEvent>{{0, 4, 4}}));
    EXPECT_FALSE(out.loopEnabled);
    EXPECT_EQ(out.loopEndBeats, 16.0);
    EXPECT_EQ(out.masterVolume, 1.0);
    EXPECT_FALSE(is_nil(out.id));
    EXPECT_TRUE(error.empty());
}

TEST(ProjectReader, TempoAndSignatureLists) {
    Project out;
    ASSERT_TRUE(project_from_json(
        doc(R"("tracks": [], "tempo_bpm": 100, "tempo_events": [{"tick": 0, "bpm": 90}])"), out,
        nullptr, nullptr, nullptr));
    // The event list wins over the single value: 90 from the event at tick 0, not 100 from
    // "tempo_bpm".
    EXPECT_EQ(out.tempoBpm, 90.0);

    ASSERT_TRUE(project_from_json(doc(R"("tracks": [], "tempo_bpm": 100)"), out, nullptr, nullptr,
                                  nullptr));
    // With no list, one event is built from "tempo_bpm". The same project object is reused
    // throughout this test, so this also shows that the 90 from the previous read does not linger.
    EXPECT_EQ(out.tempoEvents, (std::vector<TempoEvent>{{0, 100.0}}));

    ASSERT_TRUE(project_from_json(
        doc(R"("tracks": [], "tempo_events": [{"tick": 0}, {"tick": 960, "bpm": 140}, "x",
                                              {"tick": 1920.7, "bpm": 150, "x": 1}])"),
        out, nullptr, nullptr, nullptr));
    // Unusable entries are skipped without failing the read: the one lacking "bpm" and the plain
    // string are gone. Tick 1920.7 is cut down to 1920. No event is added at tick 0, and tempoBpm
    // follows the first event left, 140 at tick 960.
    EXPECT_EQ(out.tempoEvents, (std::vector<TempoEvent>{{960, 140.0}, {1920, 150.0}}));
    EXPECT_EQ(out.tempoBpm, 140.0);

    ASSERT_TRUE(project_from_json(
        doc(R"("tracks": [], "time_signature_events": [{"tick": 0, "numerator": 3, "denominator": 4}])"),
        out, nullptr, nullptr, nullptr));
    EXPECT_EQ(out.timeSignatureEvents, (std::vector<TimeSignatureEvent>{{0, 3, 4}}));
    EXPECT_EQ(out.tempoEvents, (std::vector<TempoEvent>{{0, 120.0}}));

    ASSERT_TRUE(project_from_json(doc(R"("tracks": [], "loop_enabled": 1, "loop_start_beats": 2)"),
                                  out, nullptr, nullptr, nullptr));
    // The number 1 does not count as true, so the flag keeps its default while the valid loop
    // start beside it is still read.
    EXPECT_FALSE(out.loopEnabled);
    EXPECT_EQ(out.loopStartBeats, 2.0);
}

// Clip ids need to be unique only within their own track, so the same clip fragment placed in two
// tracks is accepted.
TEST(ProjectReader, IdsOfClipsOnDifferentTracksMayRepeat) {
    const std::string clip = R"("clips": [{"id": ")" + kA + R"("}])";
    Project out;
    std::string error;
    EXPECT_TRUE(project_from_json(doc(R"("tracks": [{)" + clip + "}, {" + clip + "}]"), out, &error,
                                  nullptr, nullptr))
        << error;
    // A device lane naming a device the track lacks is dropped without an error.
    EXPECT_TRUE(
        project_from_json(track_doc(R"("automation": [{"device_id": ")" + kB +
                                    R"(", "key": "mix", "points": [{"beat": 0, "value": 1}]}])"),
                          out, &error, nullptr, nullptr))
        << error;
    EXPECT_TRUE(out.tracks.at(0).automation.empty());
}

// --- Warnings, samples, upgrades --------------------------------------------------

TEST(ProjectReader, NewerVersionReadsWithAWarningAndKeepsUnknownMembers) {
    const std::string text =
        R"({"format": "vireon-project", "format_version": 2, "tracks": [], "hologram": {"x": 1}})";
    Project out;
    // Starts with an entry to show that the reader appends to the caller's list and does not clear
    // it.
    std::vector<std::string> warnings{"earlier"};
    ASSERT_TRUE(project_from_json(text, out, nullptr, &warnings, nullptr));
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "earlier", "this project was saved by a newer version of Vireon; "
                                       "unknown parts are kept as they are"}));
    // The output carries version 1 even though the input said 2, while the unknown "hologram"
    // member comes back unchanged.
    const json written = json::parse(project_to_json(out, {}));
    EXPECT_EQ(written["format_version"], 1);
    EXPECT_EQ(written["hologram"], json::parse(R"({"x": 1})"));

    // Silently without a warnings list.
    EXPECT_TRUE(project_from_json(text, out, nullptr, nullptr, nullptr));
}

TEST(ProjectReader, VersionZeroIsUpgraded) {
    // With no "format_version" the document counts as version 0. That version uses "bpm" and
    // "knobs" where version 1 has "tempo_bpm" and "parameters".
    const std::string text = R"({"format": "vireon-project", "bpm": 96,
        "tracks": [{"devices": [{"device_id": "vireon.delay", "knobs": {"mix": 0.5}}]}],
        "master_devices": [{"device_id": "vireon.gain", "knobs": {"gain": 0.5}}]})";
    Project out;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(project_from_json(text, out, &error, &warnings, nullptr)) << error;
    EXPECT_EQ(out.tempoBpm, 96.0);
    EXPECT_EQ(out.tracks.at(0).devices.at(0).parameters.at("mix"), 0.5);
    // The master chain is not upgraded: its "knobs" stays a kept member.
    EXPECT_TRUE(out.masterDevices.at(0).parameters.empty());
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "this project was upgraded from an older file format (was version 0)"}));

    const std::string written = project_to_json(out, {});
    const json doc = json::parse(written);
    EXPECT_EQ(doc["format_version"], 1);
    EXPECT_EQ(doc["tempo_bpm"], 96.0);
    EXPECT_FALSE(doc.contains("bpm"));
    // Searches the raw text because a parsed comparison treats 96 and 96.0 as equal and could not
    // tell whether the decimal part was written.
    EXPECT_NE(written.find("\"tempo_bpm\": 96.0"), std::string::npos);
    EXPECT_FALSE(doc["tracks"][0]["devices"][0].contains("knobs"));
    EXPECT_EQ(doc["tracks"][0]["devices"][0]["parameters"]["mix"], 0.5);
}

TEST(ProjectMigration, StepFromVersionZero) {
    // Old and new names appear together here. The step then keeps the new value and leaves the old
    // member in place, so "tempo_bpm" stays 100 and "bpm" stays 90. The 5 among the devices and
    // the 3 among the tracks are not objects, and the step must pass over them without failing.
    json both = json::parse(R"({"bpm": 90, "tempo_bpm": 100, "tracks": [
        {"devices": [{"knobs": {"a": 1}, "parameters": {"b": 2}}, 5]}, 3]})");
    ASSERT_TRUE(migrate_project_v0_to_v1(both, nullptr));
    EXPECT_EQ(both["bpm"], 90);
    EXPECT_EQ(both["tempo_bpm"], 100);
    EXPECT_EQ(both["format_version"], 1);
    EXPECT_TRUE(both["tracks"][0]["devices"][0].contains("knobs"));

    // A "bpm" that is not a number is replaced by the default of 120 and removed.
    json text = json::parse(R"({"bpm": "fast"})");
    ASSERT_TRUE(migrate_project_v0_to_v1(text, nullptr));
    EXPECT_EQ(text["tempo_bpm"], 120.0);
    EXPECT_FALSE(text.contains("bpm"));
}

TEST(ProjectMigration, Messages) {
    // Asserted first because the next line indexes the list.
    ASSERT_EQ(project_migrations().size(), 1u);
    EXPECT_EQ(project_migrations()[0].fromVersion, 0);

    std::string error;
    // Called directly, the upgrade refuses a newer version, whereas project_from_json reads a
    // version 2 document and adds a warning.
    json newer = json::parse(R"({"format_version": 3})");
    EXPECT_FALSE(migrate_project_json(newer, &error));
    EXPECT_EQ(error, "this project was saved by a newer version of Vireon (format 3)");

    json negative = json::parse(R"({"format_version": -4})");
    EXPECT_FALSE(migrate_project_json(negative, &error));
    EXPECT_EQ(error, "don't know how to upgrade a project file from format version -4");

    // Already at version 1, so no step runs and a stray "bpm" is left alone.
    json current = json::parse(R"({"format_version": 1, "bpm": 5})");
    EXPECT_TRUE(migrate_project_json(current, &error));
    EXPECT_TRUE(current.contains("bpm"));

    json old = json::object();
    EXPECT_TRUE(migrate_project_json(old, &error));
    EXPECT_EQ(old["format_version"], 1);
}

// The repeated track id makes the read fail, yet the sample map has already been changed by then.
// Callers can't count on it being untouched after a failure, unlike the project.
TEST(ProjectReader, SamplesAreFilledBeforeALaterFailure) {
    const std::string text = doc(R"("samples": {"kick.wav": "AAAA", "n": 5},
        "tracks": [{"id": ")" + kA +
                                 R"("}, {"id": ")" + kA + R"("}])");
    SampleMap samples{{"old.wav", "x"}};
    Project out;
    EXPECT_FALSE(project_from_json(text, out, nullptr, nullptr, &samples));
    // The earlier "old.wav" entry is gone, so the map is replaced, not merged, and "n" is dropped
    // because its value is not a string.
    EXPECT_EQ(samples, (SampleMap{{"kick.wav", "AAAA"}}));
}

TEST(ProjectReader, SampleNamesMustBePlainFileNames) {
    // Ten names, of which eight are refused: those with a slash or backslash, the two dot names,
    // the empty one and the one with a NUL character. "..wav" is kept, since leading dots alone do
    // not make a name a path. Refusals produce warnings, and the read still succeeds.
    const std::string text = doc(R"("tracks": [], "samples": {
        "ok.wav": "A", "../up.wav": "B", "/abs.wav": "C", "a/b.wav": "D", "a\\b.wav": "E",
        ".": "F", "..": "G", "": "H", "nul\u0000.wav": "I", "..wav": "J"})");
    SampleMap samples;
    std::vector<std::string> warnings;
    Project out;
    std::string error;
    ASSERT_TRUE(project_from_json(text, out, &error, &warnings, &samples)) << error;
    EXPECT_EQ(samples, (SampleMap{{"..wav", "J"}, {"ok.wav", "A"}}));
    ASSERT_EQ(warnings.size(), 8u);
    // Written eighth in the document but reported first, in line with nlohmann::json keeping
    // object keys sorted by default.
    EXPECT_EQ(warnings[0], "the sound \"\" was left out: its name is not a plain file name");
}

} // namespace
} // namespace vireon::model
