/*
 * Calls the track methods by name with JSON parameters and checks both the answer and what became
 * of the project. Successful edits are read back through tracks.list, clips.list or the project
 * itself. Refused calls must give an exact sentence and leave the document text as it was. Many
 * tests build on ids that earlier calls returned, so the order of calls inside a test matters.
 */
#include "tests/api_server/dispatch_fixture.h"

#include <QDir>

namespace vireon::app::testing {
namespace {

// Compares the raw text, so a renamed, added or missing field fails, and so does a change in the
// order of the keys, which is alphabetical.
TEST_F(DispatchTest, TrackListIsExact) {
    EXPECT_EQ(text("tracks.list"), R"({"tracks":[]})");
    const std::string id = addTrack();
    addClip(id);
    // The id, instrument and volume are put in from the running project. The volume comes from the
    // same method, so this checks its place in the text and not its value.
    EXPECT_EQ(
        text("tracks.list"),
        R"({"tracks":[{"clipCount":1,"effects":[],"id":")" + id + R"(","instrument":")" +
            project->trackInstrument(QString::fromStdString(id)).toStdString() +
            R"(","kind":"midi","muted":false,"name":"Track 1","noteCount":0,"solo":false,"volume":)" +
            call("tracks.list")["tracks"][0]["volume"].dump() + "}]}");
    const std::string refId =
        call("devices.add", {{"trackId", id}, {"deviceId", "vireon.delay"}})["refId"];
    // The effect is checked field by field, because its parameters depend on the device.
    const json effect = call("tracks.list")["tracks"][0]["effects"][0];
    EXPECT_EQ(effect["refId"], refId);
    EXPECT_EQ(effect["deviceId"], "vireon.delay");
    EXPECT_EQ(effect["enabled"], true);
    EXPECT_TRUE(effect["parameters"].is_object());
}

TEST_F(DispatchTest, AddNamesSkipNamesInUse) {
    const std::string first = addTrack();
    const std::string second = addTrack();
    // Leaves "Track 1" and "Track 3". With two tracks the next number would be 3, which is in use,
    // so the new one becomes "Track 4".
    call("tracks.rename", {{"id", second}, {"name", "Track 3"}});
    EXPECT_EQ(project->findTrack(QString::fromStdString(addTrack()))->name, "Track 4");
    // Three tracks now exist and number 4 is taken, hence "Track 5". The gap at "Track 2" is not
    // filled.
    EXPECT_EQ(project->findTrack(QString::fromStdString(addTrack()))->name, "Track 5");
    (void)first;
}

TEST_F(DispatchTest, TrackRefusals) {
    const std::string midi = addTrack();
    const std::string audio = addAudioTrack();
    // One refused call with the whole sentence expected for it.
    struct Case {
        const char* method;
        json params;
        std::string message;
    };
    // Where a call has two faults, the expected sentence fixes which is found first: an unknown
    // track wins over an empty new name, but a wrong value wins over an unknown track. A trackId
    // of the wrong type is refused even beside a good id. A null preset counts as a wrong value,
    // not as one left out.
    const Case cases[] = {
        {"tracks.rename", {{"id", midi}}, "the parameter \"name\" (a text) is missing or wrong"},
        {"tracks.rename", {{"id", midi}, {"name", ""}}, "the track name must not be empty"},
        {"tracks.rename",
         {{"id", "nope"}, {"name", ""}},
         "no track with id \"nope\" (tracks.list shows the ids)"},
        {"tracks.remove", json::object(), "the parameter \"id\" (a text) is missing or wrong"},
        {"tracks.setInstrument",
         {{"id", midi}},
         "the parameter \"patch\" (a text) is missing or wrong"},
        {"tracks.setInstrument",
         {{"id", audio}, {"patch", "Sampler"}},
         "audio tracks have no instrument (add a MIDI track with tracks.add)"},
        {"tracks.setInstrument",
         {{"id", midi}, {"patch", "Kazoo 3000"}},
         "unknown instrument \"Kazoo 3000\" (instruments.list shows the names)"},
        {"tracks.setInstrument",
         {{"id", midi}, {"patch", "Sampler"}, {"preset", "Warm"}},
         "unknown preset \"Warm\" for instrument \"Sampler\" (instruments.list shows the presets)"},
        {"tracks.setInstrument",
         {{"id", midi}, {"patch", "Sampler"}, {"preset", nullptr}},
         "the parameter \"preset\" (a text) is missing or wrong"},
        // The value is read before the track.
        {"tracks.setMuted",
         {{"id", "nope"}, {"muted", 1}},
         "the parameter \"muted\" (a yes/no) is missing or wrong"},
        {"tracks.setSolo",
         {{"id", "nope"}},
         "the parameter \"solo\" (a yes/no) is missing or wrong"},
        {"tracks.setVolume",
         {{"id", "nope"}, {"volume", "1"}},
         "the parameter \"volume\" (a number) is missing or wrong"},
        {"tracks.setVolume",
         {{"id", "nope"}, {"volume", 1}},
         "no track with id \"nope\" (tracks.list shows the ids)"},
        {"tracks.addPattern",
         {{"trackId", 3}, {"id", midi}},
         "the parameter \"trackId\" (a text) is missing or wrong"},
        {"tracks.addPattern", {{"id", audio}}, "patterns are MIDI: use a MIDI track (tracks.add)"},
        {"tracks.addAudioClip",
         {{"id", midi}, {"file", "x.wav"}},
         "sound files go on an audio track (tracks.add makes a MIDI track; Edit > Add audio track "
         "makes an audio one)"},
        {"tracks.addAudioClip",
         {{"trackId", audio}},
         "the parameter \"file\" (a text) is missing or wrong"},
        {"tracks.addAudioClip",
         {{"trackId", audio}, {"file", "KICK.WAV"}},
         "no sound file \"KICK.WAV\" in the samples folder (tracks.samples lists the files)"},
        {"tracks.savePresetBank", {{"id", audio}, {"name", "b"}}, "this track has no instrument"},
    };
    // Taken after both tracks were added, so only the refused calls could change it.
    const std::string before = documentText();
    for (const Case& c : cases) {
        // All cases share the checks in this loop, so a failure needs the method and parameters to
        // tell which one it was.
        SCOPED_TRACE(c.method + (" " + c.params.dump()));
        EXPECT_EQ(message(c.method, c.params), c.message);
    }
    EXPECT_EQ(documentText(), before);
}

TEST_F(DispatchTest, TrackEditsLandInTheProject) {
    const std::string id = addTrack();
    // A name of blanks only is answered with ok but changes nothing, unlike the empty name, which
    // is refused.
    EXPECT_EQ(call("tracks.rename", {{"id", id}, {"name", "   "}}), (json{{"ok", true}}));
    EXPECT_EQ(project->findTrack(QString::fromStdString(id))->name, "Track 1");
    call("tracks.setMuted", {{"id", id}, {"muted", true}});
    call("tracks.setSolo", {{"id", id}, {"solo", true}});
    // 9 is above the range and is cut to 1.5 rather than refused.
    call("tracks.setVolume", {{"id", id}, {"volume", 9}});
    const json listed = call("tracks.list")["tracks"][0];
    EXPECT_EQ(listed["muted"], true);
    EXPECT_EQ(listed["solo"], true);
    EXPECT_DOUBLE_EQ(listed["volume"].get<double>(), 1.5);
    call("tracks.setInstrument", {{"id", id}, {"patch", "Sampler"}, {"preset", "Default"}});
    EXPECT_EQ(call("tracks.list")["tracks"][0]["instrument"], "Sampler");
    // An empty patch is a valid value that takes the instrument off the track; it is not looked up
    // as a name.
    call("tracks.setInstrument", {{"id", id}, {"patch", ""}});
    EXPECT_EQ(call("tracks.list")["tracks"][0]["instrument"], "");
}

TEST_F(DispatchTest, RemoveLeavesTheUndoSentence) {
    const std::string id = addTrack();
    call("tracks.rename", {{"id", id}, {"name", "Bass"}});
    addClip(id, 0);
    addClip(id, 8);
    call("devices.add", {{"trackId", id}, {"deviceId", "vireon.delay"}});
    EXPECT_EQ(call("tracks.remove", {{"id", id}}), (json{{"ok", true}}));
    // The counts come from the two clips and the one device added above. The wording stays plural
    // for a single effect.
    EXPECT_EQ(project->message().toStdString(),
              "Removed track \"Bass\" (2 clips, 1 effects) via the API. Press Ctrl+Z to undo.");
    // The message is marked as a problem although the removal worked.
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(call("project.get")["trackCount"], 0);
    // One undo step brings the track back with its name.
    call("history.undo");
    EXPECT_EQ(call("tracks.list")["tracks"][0]["name"], "Bass");
}

TEST_F(DispatchTest, PatternsAndAudioClips) {
    const std::string midi = addTrack();
    // The track is named by "id" here and by "trackId" in clips.list; the clipId returned is the
    // id the clip is listed under.
    const json pattern = call("tracks.addPattern", {{"id", midi}});
    EXPECT_EQ(pattern["ok"], true);
    EXPECT_EQ(call("clips.list", {{"trackId", midi}})["clips"][0]["id"], pattern["clipId"]);

    const json samples = call("tracks.samples")["samples"];
    // Stops the test when no sample is listed, as samples[0] below needs one.
    ASSERT_FALSE(samples.empty());
    const std::string audio = addAudioTrack();
    // The file name is passed exactly as tracks.samples lists it. A null startBeats is accepted
    // here, and on this empty track the clip lands at beat 0.
    const json clip =
        call("tracks.addAudioClip", {{"id", audio}, {"file", samples[0]}, {"startBeats", nullptr}});
    const json listed = call("clips.list", {{"trackId", audio}})["clips"][0];
    EXPECT_EQ(listed["id"], clip["clipId"]);
    EXPECT_EQ(listed["audio"], true);
    EXPECT_DOUBLE_EQ(listed["start"].get<double>(), 0.0);
}

TEST_F(DispatchTest, PresetBankNamesStayPlainFileNames) {
    const std::string id = addTrack();
    // Gives the track an instrument to save; without one the call is refused for a different
    // reason.
    call("tracks.setInstrument", {{"id", id}, {"patch", "Modular Lead"}});
    const QString presets = data.folder("presets");
    // Between them the names use a slash, a colon and two dots, each of which is enough for a
    // refusal.
    for (const std::string name : {"../../escape", "a/b", "C:evil", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(message("tracks.savePresetBank", {{"id", id}, {"name", name}}),
                  "the bank name must be a plain file name (no \"/\", \"\\\", \":\" or \"..\")");
    }
    // Looked at before the good name is used, so the single file counted below can only come from
    // "Mine".
    EXPECT_TRUE(QDir(presets).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(call("tracks.savePresetBank", {{"id", id}, {"name", "Mine"}}), (json{{"ok", true}}));
    EXPECT_EQ(QDir(presets).entryList(QDir::Files).size(), 1);
}

TEST_F(DispatchTest, ImportPresetBankAnswersTheSentence) {
    // Only the presence of a text is fixed, not its wording.
    EXPECT_TRUE(call("tracks.importPresetBank")["message"].is_string());
}

} // namespace
} // namespace vireon::app::testing
