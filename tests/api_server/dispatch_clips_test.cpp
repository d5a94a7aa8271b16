/*
 * Checks the clip and note methods of the API against a project with one MIDI track and one audio
 * track. Each test sends a method name with JSON params through the base fixture, which gives back
 * the result or the refusal's message, and then reads the outcome with a listing method, the
 * document's text or the project's status message. Ids made in SetUp and returned by earlier calls
 * feed the later ones, so the order of calls within a test matters.
 */
#include "tests/api_server/dispatch_fixture.h"

namespace vireon::app::testing {
namespace {

class ClipDispatch : public DispatchTest {
protected:
    // The MIDI clip starts at beat 4 and is 4 beats long, so it ends at 8; the split cases rely on
    // both numbers. The audio clip needs its track and the name of a sample first, which is why it
    // comes last.
    void SetUp() override {
        midi = addTrack();
        audio = addAudioTrack();
        clip = addClip(midi, 4, 4);
        sample = call("tracks.samples")["samples"][0];
        audioClip = call("tracks.addAudioClip", {{"trackId", audio}, {"file", sample}})["clipId"];
    }
    // The numbers are doubles so that tests can send fractions. A pitch of 127.5 is refused
    // although cutting it off would give a legal 127, so the range is checked before the fraction
    // is dropped.
    json note(double pitch, double start, double length = 1) {
        return {{"trackId", midi},
                {"clipId", clip},
                {"pitch", pitch},
                {"startBeats", start},
                {"lengthBeats", length}};
    }
    // Fetches the list anew at each call, so it shows the state after the last edit. It takes the
    // first entry, which in these tests stays the clip from SetUp even after a split or a copy.
    json clipInfo() { return call("clips.list", {{"trackId", midi}})["clips"][0]; }
    std::string midi, audio, clip, sample, audioClip;
};

TEST_F(ClipDispatch, Refusals) {
    const std::string noClip =
        "track \"Track 1\" has no clip with id \"nope\" (clips.list shows the ids)";
    struct Case {
        const char* method;
        json params;
        std::string message;
    };
    // Some rows hold two mistakes, and the expected message fixes which check comes first: the
    // kind of track before the length in clips.add, the type of "warp" before the clip's id, the
    // pitch before the velocity. Splitting at 4 or 8 hits an edge of the clip, while 4.1 lies
    // inside but would leave a left part of 0.1 beats, less than the 0.25 that a resize raises a
    // length to.
    const Case cases[] = {
        {"clips.list", {{"id", midi}}, "the parameter \"trackId\" (a text) is missing or wrong"},
        {"clips.add",
         {{"trackId", audio}, {"lengthBeats", 0}, {"startBeats", 0}},
         "empty clips are MIDI: use a MIDI track (audio clips come from tracks.addAudioClip)"},
        {"clips.add",
         {{"trackId", midi}, {"lengthBeats", 0}, {"startBeats", 0}},
         "lengthBeats must be greater than 0"},
        {"clips.add",
         {{"trackId", midi}, {"lengthBeats", 1}},
         "the parameter \"startBeats\" (a number) is missing or wrong"},
        {"clips.move", {{"trackId", midi}, {"clipId", "nope"}, {"startBeats", 0}}, noClip},
        {"clips.move",
         {{"trackId", midi}, {"clipId", clip}, {"toTrackId", "gone"}, {"startBeats", 0}},
         "no track with id \"gone\" (tracks.list shows the ids)"},
        {"clips.resize",
         {{"trackId", midi}, {"clipId", clip}, {"lengthBeats", -1}},
         "lengthBeats must be greater than 0"},
        {"clips.split",
         {{"trackId", midi}, {"clipId", clip}, {"atBeats", 4}},
         "atBeats must be inside the clip (between its start and its end, in song beats)"},
        {"clips.split",
         {{"trackId", midi}, {"clipId", clip}, {"atBeats", 8}},
         "atBeats must be inside the clip (between its start and its end, in song beats)"},
        {"clips.split",
         {{"trackId", midi}, {"clipId", clip}, {"atBeats", 4.1}},
         "the clip could not be split there"},
        {"clips.rename",
         {{"trackId", midi}, {"clipId", "nope"}, {"name", ""}},
         "the clip name must not be empty"},
        {"clips.setWarp",
         {{"trackId", midi}, {"clipId", "nope"}, {"warp", 1}},
         "the parameter \"warp\" (a yes/no) is missing or wrong"},
        {"clips.setSwing", {{"trackId", midi}, {"clipId", "nope"}, {"swing", 0.5}}, noClip},
        {"clips.notes",
         {{"trackId", audio}, {"clipId", audioClip}},
         "clip \"" + audioClip + "\" is an audio clip: it has no notes"},
        {"clips.addNote", with(note(200, 0), {{"velocity", 0}}),
         "pitch must be a MIDI note number from 0 to 127 (60 = middle C)"},
        {"clips.addNote", note(127.5, 0),
         "pitch must be a MIDI note number from 0 to 127 (60 = middle C)"},
        {"clips.addNote", with(note(60, 0), {{"velocity", 0.5}}), "velocity must be from 1 to 127"},
        {"clips.addNote", note(60, -1), "startBeats must not be negative"},
        {"clips.addNote", note(60, 0, 0), "lengthBeats must be greater than 0"},
        {"clips.editNote", with(note(60, 0), {{"noteId", "nope"}}),
         "clip \"" + clip + "\" has no note with id \"nope\" (clips.notes shows the ids)"},
        {"clips.removeNote",
         {{"trackId", midi}, {"clipId", clip}, {"noteId", "nope"}},
         "clip \"" + clip + "\" has no note with id \"nope\" (clips.notes shows the ids)"},
    };
    for (const Case& c : cases) {
        // The brackets make the inner sum a std::string first; two plain C strings could not be
        // added.
        SCOPED_TRACE(c.method + (" " + c.params.dump()));
        const std::string before = documentText();
        EXPECT_EQ(message(c.method, c.params), c.message);
        // A refused call must leave the document's text as it was. For clips.move only the message
        // is checked.
        if (std::string(c.method) != "clips.move") {
            EXPECT_EQ(documentText(), before);
        }
    }
}

TEST_F(ClipDispatch, AddClampsAndRounds) {
    const std::string made =
        call("clips.add", {{"trackId", midi}, {"startBeats", -2}, {"lengthBeats", 0.5}})["clipId"];
    const json clips = call("clips.list", {{"trackId", midi}})["clips"];
    for (const json& entry : clips) {
        // Finds the new clip by its id, since the clip from SetUp is in the same list. The start
        // of -2 has become 0 and the length of 0.5 has become 1.
        if (entry["id"] != made) continue;
        EXPECT_EQ(entry.dump(), R"({"audio":false,"id":")" + made +
                                    R"(","length":1.0,"name":"Clip","start":0.0})");
    }
}

TEST_F(ClipDispatch, MoveResizeSplitDuplicateRename) {
    call("clips.move", {{"trackId", midi}, {"clipId", clip}, {"startBeats", 8}});
    EXPECT_DOUBLE_EQ(clipInfo()["start"].get<double>(), 8.0);
    call("clips.resize", {{"trackId", midi}, {"clipId", clip}, {"lengthBeats", 0.1}});
    // A length of 0.1 is accepted but raised to 0.25; only zero and less are refused.
    EXPECT_DOUBLE_EQ(clipInfo()["length"].get<double>(), 0.25);
    // Makes the clip run from 8 to 12, so that beat 10 lies well inside it for the split.
    call("clips.resize", {{"trackId", midi}, {"clipId", clip}, {"lengthBeats", 4}});
    const std::string right =
        call("clips.split", {{"trackId", midi}, {"clipId", clip}, {"atBeats", 10}})["clipId"];
    // The right half gets a new id. The left half keeps the old one, and the copy, rename and
    // remove calls below go on using it.
    EXPECT_NE(right, clip);
    EXPECT_EQ(call("clips.list", {{"trackId", midi}})["clips"].size(), 2u);
    const std::string copy =
        call("clips.duplicate", {{"trackId", midi}, {"clipId", clip}})["clipId"];
    EXPECT_EQ(call("clips.list", {{"trackId", midi}})["clips"].size(), 3u);
    EXPECT_NE(copy, clip);
    call("clips.rename", {{"trackId", midi}, {"clipId", clip}, {"name", "Verse"}});
    EXPECT_EQ(clipInfo()["name"], "Verse");
    // A swing of 3 is answered with ok and not refused.
    EXPECT_EQ(call("clips.setSwing", {{"trackId", midi}, {"clipId", clip}, {"swing", 3}}),
              (json{{"ok", true}}));
    call("clips.setWarp", {{"trackId", audio}, {"clipId", audioClip}, {"warp", true}});
    call("clips.remove", {{"trackId", midi}, {"clipId", clip}});
    EXPECT_EQ(
        project->message().toStdString(),
        "Removed the clip \"Verse\" from track \"Track 1\" via the API. Press Ctrl+Z to undo.");
}

TEST_F(ClipDispatch, NotesAddEditRemoveAndQuantize) {
    EXPECT_EQ(text("clips.notes", {{"trackId", midi}, {"clipId", clip}}), R"({"notes":[]})");
    // The pitch of 60.7 is cut down to 60, not rounded to 61, and a note sent without a velocity
    // gets 100, as the listing below shows.
    const std::string id = call("clips.addNote", note(60.7, 0.5, 1))["noteId"];
    EXPECT_EQ(text("clips.notes", {{"trackId", midi}, {"clipId", clip}}),
              R"({"notes":[{"id":")" + id +
                  R"(","length":1.0,"pitch":60,"start":0.5,"velocity":100}]})");
    call("clips.editNote", with(note(64, 0.26, 2), {{"noteId", id}, {"velocity", 90}}));
    const json edited = call("clips.notes", {{"trackId", midi}, {"clipId", clip}})["notes"][0];
    EXPECT_EQ(edited["pitch"], 64);
    EXPECT_EQ(edited["velocity"], 90);
    // The note starts at 0.26, off the grid, so the first call moves it. The second finds it in
    // place and counts 0, so the count covers only notes that really moved.
    EXPECT_EQ(call("clips.quantize", {{"trackId", midi}, {"clipId", clip}}), (json{{"moved", 1}}));
    EXPECT_EQ(call("clips.quantize", {{"trackId", midi}, {"clipId", clip}}), (json{{"moved", 0}}));
    call("clips.rename", {{"trackId", midi}, {"clipId", clip}, {"name", "Verse"}});
    call("clips.removeNote", {{"trackId", midi}, {"clipId", clip}, {"noteId", id}});
    // Pitch 64 is the edited value and not the 60 the note was added with.
    EXPECT_EQ(project->message().toStdString(),
              "Removed a note (pitch 64) from clip \"Verse\" via the API. Press Ctrl+Z to undo.");
}

// An edit that does not name a probability keeps the one the note has.
TEST_F(ClipDispatch, EditNoteKeepsTheNotesProbability) {
    const std::string id = call("clips.addNote", note(60, 0))["noteId"];
    const QString track = QString::fromStdString(midi), clipId = QString::fromStdString(clip),
                  noteId = QString::fromStdString(id);
    // Sets the probability to 0.5 straight on the project, so that the API edit after it meets a
    // value it did not set itself.
    project->editNote(track, clipId, noteId, 60, 100, 0, 1, 0.5);
    // Pitch and start change here and no probability is named. The 0.5 must survive, where falling
    // back to a default would lose it.
    call("clips.editNote", with(note(62, 1), {{"noteId", id}}));
    EXPECT_DOUBLE_EQ(project->noteProbability(track, clipId, noteId), 0.5);
    call("clips.editNote", with(note(62, 1), {{"noteId", id}, {"probability", 0.25}}));
    EXPECT_DOUBLE_EQ(project->noteProbability(track, clipId, noteId), 0.25);
    // A number outside the range and a value of the wrong type get different messages: the first
    // is about the range, the second about the parameter itself.
    EXPECT_EQ(message("clips.editNote", with(note(62, 1), {{"noteId", id}, {"probability", 2}})),
              "probability must be from 0 to 1");
    EXPECT_EQ(message("clips.editNote", with(note(62, 1), {{"noteId", id}, {"probability", "x"}})),
              "the parameter \"probability\" (a number) is missing or wrong");
}

} // namespace
} // namespace vireon::app::testing
