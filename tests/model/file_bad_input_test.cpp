/*
 * Feeds damaged, cut-off, oversized and wrongly encoded text to the project, clip and rack readers
 * and checks that a refusal returns false, sets an error and leaves the output object equal to a
 * copy taken beforehand. A table of cases drives one parameterized test that hands its text to
 * expect_refused, and the truncation test runs the same helper over the prefixes of three freshly
 * written documents. Two tests hold the other side of the nesting limit: moderate depth and
 * brackets inside strings must be accepted. The record readers, which take parsed JSON instead of
 * text, are called directly. The last two tests walk a folder of stored documents, where the name
 * of the parent folder picks the reader, and skip themselves when that folder does not exist.
 */
#include "model/clip_file.h"
#include "model/device_json.h"
#include "model/project_json.h"
#include "tests/core/temp_folder.h"
#include "tests/model/file_test_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>

#include <filesystem>

namespace vireon::model {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Splices the members in behind a trailing comma, so the argument must hold at least one whole
// member. With nothing there the comma would stand before the closing brace, and the text would be
// refused as invalid JSON instead of for the reason under test.
std::string project_with(const std::string& members) {
    return R"({"format": "vireon-project", "format_version": 1, "tracks": [], )" + members + "}";
}

// Puts the members inside the project's single track and writes no format_version: "muted": 1
// becomes {"format": "vireon-project", "tracks": [{"muted": 1}]}. Rows that test the version
// therefore spell out their whole document.
std::string project_track(const std::string& members) {
    return R"({"format": "vireon-project", "tracks": [{)" + members + "}]}";
}

// Selects the branch of expect_refused, and with it the type of the output object that is compared
// before and after the read.
enum class Reader { Project, Clip, Rack };

// One row of the table. The label ends up in the test's name, so it has to be unique and made of
// letters and digits, without spaces.
struct BadInput {
    const char* label;
    Reader reader;
    // An owned string because several rows are put together at run time, one of them from 200000
    // brackets.
    std::string text;
    std::string message; // empty: any message
};

// Reads the text with its reader; expects false, a message and an untouched output.
void expect_refused(Reader reader, const std::string& text, const std::string& message) {
    std::string error;
    // Starts as true, so a branch that did not store its reader's result would fail the check
    // below instead of passing by accident.
    bool ok = true;
    switch (reader) {
    case Reader::Project: {
        Project project = testing::fresh_project();
        // Copied before the call, because the reader gets the very object that is compared
        // afterwards.
        const Project before = project;
        // The sample map is handed over so that this part of the reader runs too, but its content
        // after a failure is not checked.
        SampleMap samples;
        ok = project_from_json(text, project, &error, nullptr, &samples);
        EXPECT_EQ(project, before);
        break;
    }
    case Reader::Clip: {
        Clip clip;
        // A name that is not the default exposes a reader that resets the clip before it finds the
        // damage.
        clip.name = "before";
        const Clip before = clip;
        ok = clip_from_json(text, clip, &error, nullptr);
        EXPECT_EQ(clip, before);
        break;
    }
    case Reader::Rack: {
        // The name is set and the list is empty, so both a reset name and devices added before the
        // failure would show up as a difference.
        Rack rack{"before", {}};
        const Rack before = rack;
        ok = rack_from_json(text, rack, &error, nullptr);
        EXPECT_EQ(rack, before);
        break;
    }
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    // DeepNestingInAClip is the row that leaves the message open: its text is 5000 levels deep and
    // also never closed, so there is more than one ground for refusing it.
    if (!message.empty()) {
        EXPECT_EQ(error, message);
    }
}

// Holds no state of its own; it ties the test body to the table, and each row runs on a fresh
// instance.
class BadInputTable : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTable, GivesFalseWithAMessageAndLeavesTheOutputAlone) {
    expect_refused(GetParam().reader, GetParam().text, GetParam().message);
}

// A complete JSON string with its quotes, ready to stand as a value. The bytes 0xff and 0xfe occur
// nowhere in UTF-8. The literal is not a raw one, because a raw literal would keep the \x escapes
// as plain characters.
const std::string kInvalidUtf8 = "\"bad \xff\xfe text\"";

// The message tells which stage refuses. 1e999 does not fit a double, so parsing itself fails,
// while 1e300 parses and is then out of range for its member. The 32-bit limits are probed one
// step outside: 2147483648 is the largest value plus one, -2147483649 the smallest minus one.
// 18446744073709551615 is the largest unsigned 64-bit integer, and 1e19 lies above the signed
// 64-bit maximum of about 9.22e18. Bad UTF-8 and a lone surrogate escape also count as invalid
// JSON, not as damage to a member.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInputTable,
    ::testing::Values(
        // Wrong JSON types.
        BadInput{"TempoAsText", Reader::Project, project_with(R"("tempo_bpm": "fast")"),
                 "the file is damaged: \"tempo_bpm\" must be a number"},
        BadInput{"FormatAsNumber", Reader::Project,
                 R"({"format": 5, "format_version": 1, "tracks": []})",
                 "the file is damaged: \"format\" must be text"},
        BadInput{"VersionAsText", Reader::Project,
                 R"({"format": "vireon-project", "format_version": "1", "tracks": []})",
                 "the file is damaged: \"format_version\" must be a number"},
        BadInput{"MutedAsNumber", Reader::Project, project_track(R"("muted": 1)"),
                 "the file is damaged: \"muted\" must be true or false"},
        BadInput{"TrackNameAsObject", Reader::Project, project_track(R"("name": {})"),
                 "the file is damaged: \"name\" must be text"},
        BadInput{"WarpAsText", Reader::Project, project_track(R"("clips": [{"warp": "yes"}])"),
                 "the file is damaged: \"warp\" must be true or false"},
        BadInput{"PitchAsText", Reader::Project,
                 project_track(R"("clips": [{"notes": [{"pitch": "C4"}]}])"),
                 "the file is damaged: \"pitch\" must be a number"},
        BadInput{"LaneTargetAsNumber", Reader::Project,
                 project_track(R"("automation": [{"target": 2, "points": []}])"),
                 "the file is damaged: \"target\" must be text"},
        BadInput{"DeviceNameAsNumber", Reader::Project,
                 project_track(R"("devices": [{"device_id": "vireon.delay", "name": 7}])"),
                 "the file is damaged: \"name\" must be text"},
        BadInput{"MasterDeviceNameAsList", Reader::Project,
                 project_with(R"("master_devices": [{"device_id": "x", "name": []}])"),
                 "the file is damaged: \"name\" must be text"},
        BadInput{"TickAsText", Reader::Project, project_with(R"("active_view": "mixer")"),
                 "the file is damaged: \"active_view\" must be a number"},
        BadInput{"ClipStartAsText", Reader::Clip,
                 R"({"format": "vireon-clip", "start_beats": "one"})",
                 "the file is damaged: \"start_beats\" must be a number"},
        BadInput{"ClipNoteVelocityAsList", Reader::Clip,
                 R"({"format": "vireon-clip", "notes": [{"velocity": [100]}]})",
                 "the file is damaged: \"velocity\" must be a number"},
        BadInput{"RackFormatAsList", Reader::Rack, R"({"format": [], "devices": []})",
                 "the file is damaged: \"format\" must be text"},
        BadInput{"RackDeviceNameAsBool", Reader::Rack,
                 R"({"format": "vireon-rack", "devices": [{"device_id": "a", "name": true}]})",
                 "the file is damaged: \"name\" must be text"},
        // Nulls.
        BadInput{"NameNull", Reader::Project, project_with(R"("name": null)"),
                 "the file is damaged: \"name\" must be text"},
        BadInput{"VolumeNull", Reader::Project, project_track(R"("volume": null)"),
                 "the file is damaged: \"volume\" must be a number"},
        BadInput{"FormatNull", Reader::Project, R"({"format": null, "tracks": []})",
                 "the file is damaged: \"format\" must be text"},
        BadInput{"ProbabilityNull", Reader::Clip,
                 R"({"format": "vireon-clip", "notes": [{"probability": null}]})",
                 "the file is damaged: \"probability\" must be a number"},
        BadInput{
            "KnobNull", Reader::Rack,
            R"({"format": "vireon-rack", "devices": [{"device_id": "d", "parameters": {"k": null}}]})",
            "knob \"k\" of device d must be a number"},
        // Huge numbers.
        BadInput{"TempoBeyondDouble", Reader::Project, project_with(R"("tempo_bpm": 1e999)"),
                 "the file is not valid JSON"},
        BadInput{"ActiveViewBeyondInt32", Reader::Project,
                 project_with(R"("active_view": 2147483648)"),
                 "the file is damaged: \"active_view\" is out of range"},
        BadInput{"NegativeViewBeyondInt32", Reader::Project,
                 project_with(R"("active_view": -2147483649)"),
                 "the file is damaged: \"active_view\" is out of range"},
        BadInput{"VersionHuge", Reader::Project,
                 R"({"format": "vireon-project", "format_version": 1e300, "tracks": []})",
                 "the file is damaged: \"format_version\" is out of range"},
        BadInput{"PitchHugeReal", Reader::Project,
                 project_track(R"("clips": [{"notes": [{"pitch": 1e300}]}])"),
                 "the file is damaged: \"pitch\" is out of range"},
        BadInput{"ControllerHugeUnsigned", Reader::Clip,
                 R"({"format": "vireon-clip", "controls": [{"controller": 18446744073709551615}]})",
                 "the file is damaged: \"controller\" is out of range"},
        BadInput{"TickHuge", Reader::Project,
                 project_with(R"("tempo_events": [{"tick": 1e19, "bpm": 120}])"),
                 "the file is damaged: \"tick\" is out of range"},
        BadInput{
            "NumeratorHuge", Reader::Project,
            project_with(
                R"("time_signature_events": [{"tick": 0, "numerator": 1e10, "denominator": 4}])"),
            "the file is damaged: \"numerator\" is out of range"},
        BadInput{"ClipVersionHuge", Reader::Clip,
                 R"({"format": "vireon-clip", "format_version": -1e100})",
                 "the file is damaged: \"format_version\" is out of range"},
        // Invalid UTF-8.
        BadInput{"InvalidUtf8Name", Reader::Project, project_with("\"name\": " + kInvalidUtf8),
                 "the file is not valid JSON"},
        BadInput{"InvalidUtf8Key", Reader::Clip, "{\"format\": \"vireon-clip\", \"\xc3\": 1}",
                 "the file is not valid JSON"},
        BadInput{"InvalidUtf8DeviceName", Reader::Rack,
                 R"({"format": "vireon-rack", "devices": [{"device_id": )" + kInvalidUtf8 + "}]}",
                 "the file is not valid JSON"},
        BadInput{"LoneSurrogateEscape", Reader::Project, project_with(R"("name": "\ud800")"),
                 "the file is not valid JSON"},
        // Nesting too deep to copy safely.
        BadInput{"DeepNesting", Reader::Project,
                 project_with("\"x\": " + std::string(100000, '[') + std::string(100000, ']')),
                 "the file is damaged: it is nested too deeply"},
        BadInput{"DeepNestingInAClip", Reader::Clip,
                 R"({"format": "vireon-clip", "x": )" + std::string(5000, '{') + "}", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Guards the nesting limit from below: a depth of 100 under a key the project does not know must
// be read, kept and written out again.
TEST(BadInput, NestingWellWithinTheLimitIsRead) {
    const std::string nested = std::string(100, '[') + std::string(100, ']');
    Project project;
    std::string error;
    // A failed read ends the test here, since the comparison below would then look at an untouched
    // project.
    ASSERT_TRUE(
        project_from_json(project_with("\"x\": " + nested), project, &error, nullptr, nullptr))
        << error;
    // Compares parsed values instead of text, so the writer is free to lay out the brackets with
    // its own line breaks and indentation.
    EXPECT_EQ(json::parse(project_to_json(project, {}))["x"], json::parse(nested));
}

// A depth check that scans the raw text has to know when it is inside a string. The escaped quote
// between the two runs tests the harder half: a scan that took it for the end of the string would
// count the 5000 braces behind it as nesting.
TEST(BadInput, BracketsInsideStringsDoNotCountAsNesting) {
    // The C++ literal in the middle yields two characters, a backslash and a quote, which JSON
    // reads as one quote within the string.
    const std::string brackets =
        "\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"";
    Project project;
    std::string error;
    EXPECT_TRUE(
        project_from_json(project_with("\"name\": " + brackets), project, &error, nullptr, nullptr))
        << error;
}

// Every cut of a good document is refused the same way.
TEST(BadInput, TruncatedDocumentsAreRefused) {
    // Each prefix is parsed from its start, so the work grows with the square of the document's
    // length. The project is kept small but still has a device, a track, a clip with notes and a
    // sample for the cuts to fall into.
    Project project = testing::fresh_project();
    project.masterDevices.emplace_back();
    project.masterDevices.back().typeId = "vireon.limiter";
    project.masterDevices.back().parameters["ceiling"] = -0.3;
    Track track;
    // In UTF-8 the letters Ü and ï take two bytes each, so a cut made by bytes can fall inside a
    // character.
    track.name = "Ünïcode";
    Clip clip;
    clip.notes.resize(2);
    clip.notes[1].id = testing::fixed_id('4');
    track.clips.push_back(clip);
    project.tracks.push_back(track);
    const std::string text = project_to_json(project, {{"a.wav", "AAAA"}});

    Rack rack{"chain", project.masterDevices};
    const std::string rackText = rack_to_json(rack);
    const std::string clipText = clip_to_json(clip);

    // Starts with the empty text and stops short of the last character. A written clip or rack
    // ends in a closing brace and a newline; without the newline alone it would still be complete,
    // so the longest prefix tried is the one that lacks the brace too. Adding one on the left also
    // avoids size() - 1, which would wrap around for an empty text.
    for (std::size_t cut = 0; cut + 1 < text.size(); ++cut)
        expect_refused(Reader::Project, text.substr(0, cut), "the file is not valid JSON");
    for (std::size_t cut = 0; cut + 1 < rackText.size(); ++cut)
        expect_refused(Reader::Rack, rackText.substr(0, cut), "the file is not valid JSON");
    for (std::size_t cut = 0; cut + 1 < clipText.size(); ++cut)
        expect_refused(Reader::Clip, clipText.substr(0, cut), "the file is not valid JSON");
}

// These readers get a parsed value, so a wrong type inside it is theirs to turn into false and a
// message; an exception from the JSON library would escape into the test and fail it.
TEST(BadInput, RecordReadersNeverThrow) {
    // One object serves all the readers. Both id members hold proper text, so a missing id cannot
    // be what makes the device and note effect readers refuse.
    const json bad = json::parse(R"({"name": null, "device_id": "x", "note_effect_id": "y",
        "pitch": "x", "volume": "loud", "start_beats": [], "controller": {}})");
    std::string error;
    Track track;
    EXPECT_FALSE(track_from_json(bad, track, &error));
    // rfind from position 0 can match only at the very start, so this is a prefix test. The rest
    // is left open, because it depends on which bad member the reader meets first.
    EXPECT_EQ(error.rfind("the file is damaged: ", 0), 0u) << error;
    Clip clip;
    EXPECT_FALSE(clip_object_from_json(bad, clip, &error));
    Note note;
    EXPECT_FALSE(note_from_json(bad, note, &error));
    ControlEvent event;
    EXPECT_FALSE(control_event_from_json(bad, event, &error));
    Device device;
    EXPECT_FALSE(device_from_json(bad, device, &error));
    NoteEffect effect;
    EXPECT_FALSE(note_effect_from_json(bad, effect, &error));
    Macro macro;
    EXPECT_TRUE(macro_from_json(bad, macro, &error)); // wrong types are ignored there
    // A value built in memory may carry what no parser makes.
    Device nan;
    EXPECT_FALSE(device_from_json(
        json{{"device_id", "x"}, {"parameters", {{"k", std::numeric_limits<double>::quiet_NaN()}}}},
        nan, &error));
    // NaN has the JSON type of a number, so it passes the type check that stops a null knob and is
    // refused by range instead. The exact match also shows that the text of the earlier failures
    // was replaced.
    EXPECT_EQ(error, "the file is damaged: \"k\" is out of range");
}

// Inputs that once crashed or hung a reader, kept by kind:
// tests/data/file_regress/<project|clip|rack|device>/<any name>.
TEST(BadInput, RegressionFilesAreReadWithoutHarm) {
    // Refusing a file is as good as reading it here: the reader has to return, and only what it
    // accepts must survive being written and read again.
    const fs::path root = fs::path(testing::test_data_folder()) / "file_regress";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no regression files at " << root;
    int replayed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // The folder directly above the file decides the reader; the file's own name plays no
        // part.
        const std::string kind = entry.path().parent_path().filename().string();
        const std::string text = core::testing::read_file(entry.path());
        std::string error;
        std::vector<std::string> warnings;
        // Adds the path to each failure message raised in this round of the loop, which otherwise
        // would not tell which file caused it.
        SCOPED_TRACE(entry.path().string());
        if (kind == "project") {
            Project project;
            SampleMap samples;
            if (project_from_json(text, project, &error, &warnings, &samples)) {
                // What was read is written and read back the same.
                Project again;
                const std::string written = project_to_json(project, samples);
                ASSERT_TRUE(project_from_json(written, again, &error, nullptr, nullptr)) << error;
                // Text is compared with text: whatever the first read changed is already settled
                // in the first writing, so the second must repeat it. The second read asked for no
                // samples, so the map from the first is passed again.
                EXPECT_EQ(project_to_json(again, samples), written);
            }
        } else if (kind == "clip") {
            Clip clip;
            if (clip_from_json(text, clip, &error, &warnings)) {
                Clip again;
                // Only readability is asked, not equality. The clip reader keeps the header in
                // extras and the writer puts its own version there, so a clip read with version 7
                // comes back with version 1.
                ASSERT_TRUE(clip_from_json(clip_to_json(clip), again, &error, nullptr)) << error;
            }
        } else if (kind == "rack") {
            Rack rack;
            if (rack_from_json(text, rack, &error, &warnings)) {
                Rack again;
                ASSERT_TRUE(rack_from_json(rack_to_json(rack), again, &error, nullptr)) << error;
                // A rack does not keep unknown top-level members, header included, so here the two
                // objects must be equal.
                EXPECT_EQ(again, rack);
            }
        } else if (kind == "device") {
            // With exceptions turned off, bad text gives a discarded value. The file may hold any
            // of three record kinds, so all three readers get it, and what they return does not
            // matter.
            const json value = json::parse(text, nullptr, false);
            Device device;
            NoteEffect effect;
            Macro macro;
            (void)device_from_json(value, device, &error);
            (void)note_effect_from_json(value, effect, &error);
            (void)macro_from_json(value, macro, &error);
        } else {
            // A file under any other folder name is passed over and not counted.
            continue;
        }
        ++replayed;
    }
    // Keeps the test from passing without having read anything when the folder exists but holds no
    // file of a known kind.
    EXPECT_GT(replayed, 0);
}

// The fuzz targets start from kept valid documents, "seed_*" by kind: each
// reader accepts its own.
TEST(BadInput, SeedDocumentsAreReadByTheirReaders) {
    const fs::path root = fs::path(testing::test_data_folder()) / "file_regress";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no regression files at " << root;
    std::map<std::string, int> seeds;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Other stored files may be damaged on purpose, so only names that begin with "seed_" are
        // required to be readable.
        if (!entry.is_regular_file() || entry.path().filename().string().rfind("seed_", 0) != 0)
            continue;
        const std::string kind = entry.path().parent_path().filename().string();
        const std::string text = core::testing::read_file(entry.path());
        std::string error;
        SCOPED_TRACE(entry.path().string());
        if (kind == "clip") {
            Clip clip;
            EXPECT_TRUE(clip_from_json(text, clip, &error, nullptr)) << error;
        } else if (kind == "rack") {
            Rack rack;
            EXPECT_TRUE(rack_from_json(text, rack, &error, nullptr)) << error;
        } else if (kind == "device") {
            const json value = json::parse(text, nullptr, false);
            Device device;
            NoteEffect effect;
            Macro macro;
            // A seed of this kind may be a device, a note effect or a macro, so one acceptance is
            // enough, and the later readers are not called after it.
            EXPECT_TRUE(device_from_json(value, device, &error) ||
                        note_effect_from_json(value, effect, &error) ||
                        macro_from_json(value, macro, &error));
        }
        ++seeds[kind];
    }
    // Looking up a kind that had no seed creates its entry with 0, so an absent folder fails as 0
    // against 2 instead of going unnoticed.
    for (const char* kind : {"clip", "rack", "device"}) EXPECT_GE(seeds[kind], 2) << kind;
}

} // namespace
} // namespace vireon::model
