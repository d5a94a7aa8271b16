/*
 * Runs the clip and note editing functions on a project through editor() and checks the stored
 * values, the undo texts and the number of changes. Edits take ids as text: newId turns a result
 * into such a text, and clipOf and noteOf look the record up in the document again. Tests of
 * refused edits read the changes counter before and after, since a refusal must leave both
 * document and history alone. Undo steps are checked by their text and by undoing them. The clip
 * file tests add a scratch folder on top of the same fixture.
 */
#include "app/project/clips.h"

#include "model/clip_file.h"
#include "model/records.h"
#include "tests/app/project/feature_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::idText;
using testing::kInf;
using testing::kNaN;

// Id text of a new clip or note; "" when refused.
std::string newId(const Result<model::Uuid>& result) {
    // The empty text names no clip or note, so a refused edit shows up as soon as the id is
    // checked or looked up.
    return result ? idText(result.value()) : std::string();
}

class ClipsFeatureTest : public ::testing::Test, protected testing::FeatureFixture {
protected:
    ClipsFeatureTest() { track = addTrack(); }

    // Throws because gtest's ASSERT macros cannot be used in a function that returns a value;
    // gtest reports the exception as a failure of the test. The result refers into the document
    // and is no copy, so look the clip up again after an edit. An empty trackId means the
    // fixture's own track.
    const model::Clip& clipOf(const std::string& clipId, const std::string& trackId = {}) {
        const model::Clip* clip = find_clip(trackOf(trackId.empty() ? track : trackId), clipId);
        if (clip == nullptr) throw std::runtime_error("no such clip");
        return *clip;
    }
    const model::Note& noteOf(const std::string& clipId, const std::string& noteId) {
        const model::Note* note = find_note(clipOf(clipId), noteId);
        if (note == nullptr) throw std::runtime_error("no such note");
        return *note;
    }
    std::string addClip(double start, double length) {
        return newId(add_empty_clip(editor(), track, start, length));
    }
    // The velocity is fixed at 100; tests that are about velocity call add_note themselves.
    std::string addNote(const std::string& clip, int pitch, double start, double length) {
        return newId(add_note(editor(), track, clip, pitch, 100, start, length));
    }
    // The path check of a caller that may use every path.
    static std::string anyPath(const std::string&) { return {}; }

    // Id text of the track made in the constructor, which exists before each test body runs.
    std::string track;
};

TEST_F(ClipsFeatureTest, AddEmptyClipRoundsAndHoldsItsMinimums) {
    // The start is raised from -3 to 0 and the length from 0.2 to 1. This minimum applies to new
    // clips; resizing may go down to a quarter beat.
    const std::string clip = addClip(-3.0, 0.2);
    EXPECT_EQ(clipOf(clip).startBeats, 0.0);
    EXPECT_EQ(clipOf(clip).lengthBeats, 1.0);
    EXPECT_EQ(clipOf(clip).name, "Clip");
    EXPECT_EQ(undoText(), "Add clip");
    // Positions are kept to three decimals: 1.23456 becomes 1.235, and below a length of 2.0005
    // becomes 2.001.
    EXPECT_EQ(clipOf(addClip(1.23456, 4.0)).startBeats, 1.235);
    EXPECT_EQ(clipOf(addClip(2.0, 2.0005)).lengthBeats, 2.001);
    // Two different refusals: text that is not an id, and a well-formed id that no track has.
    EXPECT_FALSE(add_empty_clip(editor(), "no id", 0.0, 4.0).ok());
    EXPECT_FALSE(add_empty_clip(editor(), idText(model::generate_uuid()), 0.0, 4.0).ok());
}

TEST_F(ClipsFeatureTest, NonFiniteNumbersChangeNothing) {
    const std::string clip = addClip(0.0, 4.0);
    const std::string note = addNote(clip, 60, 1.0, 1.0);
    const std::string other = addTrack();
    ClipClipboard clipboard;
    // Filled before the loop, so that the pastes below are refused for their position and not for
    // an empty clipboard.
    ASSERT_TRUE(copy_clip(editor(), track, clip, clipboard).ok());
    const int before = changes;
    std::vector<Result<>> results;
    // 1e306 is finite, but multiplied by 1000 for rounding to three decimals it would pass the
    // largest double, about 1.8e308, and become infinite.
    for (double bad : {kNaN, kInf, -kInf, 1e306}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(add_empty_clip(editor(), track, bad, 4.0).ok());
        EXPECT_FALSE(add_empty_clip(editor(), track, 0.0, bad).ok());
        EXPECT_FALSE(paste_clip(editor(), track, bad, clipboard).ok());
        EXPECT_FALSE(paste_clip_from_file(editor(), track, "missing.virclip", bad, anyPath).ok());
        EXPECT_FALSE(split_clip(editor(), track, clip, bad).ok());
        results.push_back(move_clip(editor(), track, clip, "", bad));
        results.push_back(move_clip(editor(), track, clip, other, bad));
        results.push_back(resize_clip(editor(), track, clip, bad));
        // Swing is clamped to 1, so a huge finite value would be a valid edit there. This group is
        // therefore tried with NaN and the infinities only.
        if (bad != 1e306) {
            EXPECT_FALSE(add_note(editor(), track, clip, 60, 100, bad, 1.0).ok());
            EXPECT_FALSE(add_note(editor(), track, clip, 60, 100, 0.0, bad).ok());
            // The three edits put the bad number into the start, the length and the probability in
            // turn. The pitch of 61 differs from the stored 60, so an edit that slipped through
            // would count as a change.
            results.push_back(edit_note(editor(), track, clip, note, 61, 100, bad, 1.0, 1.0));
            results.push_back(edit_note(editor(), track, clip, note, 61, 100, 0.0, bad, 1.0));
            results.push_back(edit_note(editor(), track, clip, note, 61, 100, 0.0, 1.0, bad));
            results.push_back(set_clip_swing(editor(), track, clip, bad));
        }
    }
    EXPECT_EQ(changes, before);
    for (const Result<>& result : results) {
        EXPECT_FALSE(result.ok());
        // A refused edit is silent: it is not ok, yet it is no problem to report. Refused file
        // operations further down do report one.
        EXPECT_FALSE(result.problem()) << result.message();
    }
}

// One call of add_note and its outcome. The stored values are read only when added is true.
struct ClipsNoteCase {
    int pitch;
    int velocity;
    double start;
    double length;
    bool added;
    int storedVelocity;
    double storedStart;
};

TEST_F(ClipsFeatureTest, AddNoteChecksPitchAndLengthAndClampsVelocity) {
    const std::string clip = addClip(0.0, 4.0);
    // A bad pitch or an empty length is refused, while velocity is clamped to 1..127 and a
    // negative start to 0. The last row starts at 7.5 in a clip of 4 beats: a note may lie beyond
    // the clip's end.
    const ClipsNoteCase cases[] = {
        {128, 100, 0.0, 1.0, false, 0, 0.0},  {-1, 100, 0.0, 1.0, false, 0, 0.0},
        {60, 100, 0.0, 0.0, false, 0, 0.0},   {60, 0, 0.5, 1.0, true, 1, 0.5},
        {60, 200, -2.0, 1.0, true, 127, 0.0}, {127, 64, 7.5, 9.0, true, 64, 7.5},
    };
    for (const ClipsNoteCase& c : cases) {
        SCOPED_TRACE(c.pitch);
        const std::string note =
            newId(add_note(editor(), track, clip, c.pitch, c.velocity, c.start, c.length));
        ASSERT_EQ(!note.empty(), c.added);
        if (!c.added) continue;
        EXPECT_EQ(undoText(), "Add note");
        EXPECT_EQ(noteOf(clip, note).velocity, c.storedVelocity);
        EXPECT_EQ(noteOf(clip, note).startBeats, c.storedStart);
        EXPECT_EQ(noteOf(clip, note).lengthBeats, c.length);
        EXPECT_EQ(noteOf(clip, note).probability, 1.0);
    }
    EXPECT_FALSE(add_note(editor(), track, "not an id", 60, 100, 0.0, 1.0).ok());
}

TEST_F(ClipsFeatureTest, IdsInCapitalsNameTheSameClipAndNote) {
    const std::string clip = addClip(0.0, 4.0);
    const std::string note = addNote(clip, 60, 0.0, 1.0);
    auto upper = [](std::string text) {
        // The cast to unsigned char is required, as toupper is undefined for negative values other
        // than EOF.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    // Ids are matched by value and not by their spelling, for the track, the clip and the note
    // alike.
    EXPECT_TRUE(remove_note(editor(), upper(track), upper(clip), upper(note)).ok());
    EXPECT_TRUE(clipOf(clip).notes.empty());
}

TEST_F(ClipsFeatureTest, EditNoteReplacesItsValuesAndKeepsItsId) {
    const std::string clip = addClip(0.0, 4.0);
    const std::string note = addNote(clip, 60, 1.0, 1.0);
    // Velocity 300 is held at 127 and the start of -1 at 0, while the pitch and the probability
    // are stored as given.
    EXPECT_TRUE(edit_note(editor(), track, clip, note, 62, 300, -1.0, 0.5, 0.5).ok());
    EXPECT_EQ(undoText(), "Edit note");
    EXPECT_EQ(noteOf(clip, note).pitch, 62);
    EXPECT_EQ(noteOf(clip, note).velocity, 127);
    EXPECT_EQ(noteOf(clip, note).startBeats, 0.0);
    EXPECT_EQ(noteOf(clip, note).probability, 0.5);
    EXPECT_TRUE(edit_note(editor(), track, clip, note, 64, 80, 2.0, 1.0, 7.0).ok());
    EXPECT_EQ(noteOf(clip, note).pitch, 64);
    EXPECT_EQ(noteOf(clip, note).probability, 1.0) << "held in 0..1";
    // Refused: bad pitch, no length, no such note.
    const int before = changes;
    EXPECT_FALSE(edit_note(editor(), track, clip, note, 128, 80, 2.0, 1.0, 1.0).ok());
    EXPECT_FALSE(edit_note(editor(), track, clip, note, 60, 80, 2.0, 0.0, 1.0).ok());
    EXPECT_FALSE(
        edit_note(editor(), track, clip, idText(model::generate_uuid()), 60, 80, 2.0, 1.0, 1.0)
            .ok());
    // All three refusals together must not have changed the document once.
    EXPECT_EQ(changes, before);
}

TEST_F(ClipsFeatureTest, RemoveNoteIsOneStep) {
    const std::string clip = addClip(0.0, 4.0);
    const std::string note = addNote(clip, 60, 1.0, 1.0);
    EXPECT_TRUE(remove_note(editor(), track, clip, note).ok());
    EXPECT_TRUE(clipOf(clip).notes.empty());
    EXPECT_EQ(undoText(), "Remove note");
    history->undo();
    // A single undo brings the note back, so the removal was one step.
    EXPECT_EQ(clipOf(clip).notes.size(), 1u);
    EXPECT_FALSE(remove_note(editor(), track, clip, "nope").ok());
}

TEST_F(ClipsFeatureTest, QuantizeSnapsToSixteenthsInsideTheClip) {
    const std::string clip = addClip(0.0, 4.0);
    addNote(clip, 60, 0.1, 1.0);
    addNote(clip, 62, 3.9, 0.5);
    addNote(clip, 64, 2.25, 0.5);
    // 0.1 snaps to 0. 3.9 would snap to 4.0, the clip's end, so the note is held at 4.0 - 0.5 =
    // 3.5, where it still fits. 2.25 is already on the grid and is not counted, which leaves 2.
    EXPECT_EQ(quantize_clip(editor(), track, clip, 0.25).value(), 2);
    EXPECT_EQ(undoText(), "Quantize clip");
    EXPECT_EQ(clipOf(clip).notes[0].startBeats, 0.0);
    EXPECT_EQ(clipOf(clip).notes[1].startBeats, 3.5);
    EXPECT_EQ(clipOf(clip).notes[2].startBeats, 2.25);
    const int before = changes;
    // The -1 keeps a refusal apart from a success that moved nothing. Nothing moved also means no
    // change and no undo step.
    EXPECT_EQ(quantize_clip(editor(), track, clip, 0.25).valueOr(-1), 0);
    EXPECT_EQ(changes, before);
    history->undo();
    // One undo restores both notes, so a quantize is a single step however many notes it moves.
    EXPECT_EQ(clipOf(clip).notes[0].startBeats, 0.1);
    EXPECT_EQ(clipOf(clip).notes[1].startBeats, 3.9);
    // An unknown clip is answered with a count of 0, not with a refusal.
    EXPECT_EQ(quantize_clip(editor(), track, "nope", 0.25).valueOr(-1), 0);
}

TEST_F(ClipsFeatureTest, QuantizeSnapsToTheGridGiven) {
    const std::string clip = addClip(0.0, 4.0);
    const std::string straight = addNote(clip, 60, 0.25, 0.25);
    // About 0.343, slightly off the triplet. On the half-beat grid it is 0.69 steps and goes to
    // 0.5; on the triplet grid it is 1.03 steps and goes to 1/3.
    addNote(clip, 62, 1.0 / 3.0 + 0.01, 0.25);
    // Sets the probability to 0.5, since add_note stores 1.0 and a lost value would then go
    // unnoticed.
    ASSERT_TRUE(edit_note(editor(), track, clip, straight, 60, 100, 0.25, 0.25, 0.5).ok());
    // An eighth-note grid moves the sixteenth and keeps its probability.
    EXPECT_EQ(quantize_clip(editor(), track, clip, 0.5).value(), 2);
    // 0.25 lies exactly between 0 and 0.5, and halves round up.
    EXPECT_EQ(clipOf(clip).notes[0].startBeats, 0.5);
    EXPECT_EQ(noteOf(clip, straight).probability, 0.5);
    EXPECT_EQ(clipOf(clip).notes[1].startBeats, 0.5);
    // Puts both notes back where they started. Otherwise the triplet grid would be tried on 0.5
    // and not on 0.25 and 0.343.
    history->undo();
    // A triplet grid puts both notes on 1/3 and then finds nothing to move.
    EXPECT_EQ(quantize_clip(editor(), track, clip, 1.0 / 3.0).value(), 2);
    EXPECT_NEAR(clipOf(clip).notes[1].startBeats, 1.0 / 3.0, 1e-12);
    // Thirds are inexact in binary, so a note already on the grid must not count as moved again.
    EXPECT_EQ(quantize_clip(editor(), track, clip, 1.0 / 3.0).value(), 0);
    const int before = changes;
    // A grid has to be a positive number of usable size. Zero, negative, tiny and NaN grids move
    // nothing and leave no undo step.
    for (const double bad : {0.0, -0.25, 0.001, std::nan("")})
        EXPECT_EQ(quantize_clip(editor(), track, clip, bad).valueOr(-1), 0) << bad;
    EXPECT_EQ(changes, before);
}

TEST_F(ClipsFeatureTest, SplitCutsNotesAndControllerEvents) {
    const std::string clip = addClip(8.0, 4.0);
    // Runs from 1.5 to 2.5 and so crosses the cut at clip beat 2, while the other note begins
    // after it.
    const std::string early = addNote(clip, 60, 1.5, 1.0);
    const std::string late = addNote(clip, 62, 2.5, 1.0);
    rewrite([&](model::Project& doc) {
        // The clip just added is the last one of the last track. The controller events are placed
        // there directly, one on each side of the cut.
        model::Clip& c = doc.tracks.back().clips.back();
        c.controls.push_back({model::generate_uuid(), 1, 0.5, 0.2, {}});
        c.controls.push_back({model::generate_uuid(), -1, 3.0, -0.5, {}});
    });
    // Split positions are song beats. 8.2 would leave a left part of 0.2 beats and 11.9 a right
    // part of 0.1, both under a quarter beat.
    EXPECT_FALSE(split_clip(editor(), track, clip, 8.2).ok());
    EXPECT_FALSE(split_clip(editor(), track, clip, 11.9).ok());
    const std::string right = newId(split_clip(editor(), track, clip, 10.0));
    ASSERT_FALSE(right.empty());
    EXPECT_EQ(undoText(), "Split clip");

    // The left part keeps the clip's id; the right part is the new clip that split_clip returns.
    const model::Clip& left = clipOf(clip);
    EXPECT_EQ(left.startBeats, 8.0);
    EXPECT_EQ(left.lengthBeats, 2.0);
    ASSERT_EQ(left.notes.size(), 1u);
    EXPECT_EQ(idText(left.notes[0].id), early);
    // The crossing note stays on the left, cut to 2.0 - 1.5 = 0.5. Its remainder does not come
    // back as a note on the right.
    EXPECT_EQ(left.notes[0].lengthBeats, 0.5);
    ASSERT_EQ(left.controls.size(), 1u);
    EXPECT_EQ(left.controls[0].beat, 0.5);

    const model::Clip& rightClip = clipOf(right);
    EXPECT_EQ(rightClip.startBeats, 10.0);
    EXPECT_EQ(rightClip.lengthBeats, 2.0);
    ASSERT_EQ(rightClip.notes.size(), 1u);
    EXPECT_EQ(idText(rightClip.notes[0].id), late);
    // Times on the right are counted from its own start: 2.5 - 2.0 = 0.5 for the note, and 3.0 -
    // 2.0 = 1.0 for the event.
    EXPECT_EQ(rightClip.notes[0].startBeats, 0.5);
    ASSERT_EQ(rightClip.controls.size(), 1u);
    EXPECT_EQ(rightClip.controls[0].beat, 1.0);
    EXPECT_EQ(rightClip.controls[0].value, -0.5);

    history->undo();
    // One undo removes the new clip and gives the old one back its full length.
    EXPECT_EQ(trackOf(track).clips.size(), 1u);
    EXPECT_EQ(clipOf(clip).lengthBeats, 4.0);
}

struct ClipsAudioSplitCase {
    const char* what;
    // Ticks are counted from the clip's start, 960 to a beat; the test moves them to their place
    // in the song.
    std::vector<model::TempoEvent> tempo;
    // Seconds into the sound file at which the right part has to begin.
    double expectedOffset;
};

TEST_F(ClipsFeatureTest, SplitAudioClipOffsetFollowsTheTempoMap) {
    const ClipsAudioSplitCase cases[] = {
        {"120 BPM", {{0, 120.0}}, 2.0},
        // Beat 0..1 at 120 (0.5 s), beat 1..2 at 60 (1 s).
        {"slower after beat 1", {{0, 120.0}, {960, 60.0}}, 2.5},
    };
    for (const ClipsAudioSplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The clip starts at beat 4 and is cut at beat 6, two beats in. At 120 BPM that is 2 x 0.5
        // = 1 second, and with the initial offset of 1 the right part starts at 2. In the second
        // case it is 0.5 + 1 + 1 = 2.5.
        const std::string clip = addClip(4.0, 8.0);
        rewrite([&](model::Project& doc) {
            doc.tempoEvents = c.tempo;
            // Shifts the events by the four beats before the clip, so that the tempo change falls
            // inside it.
            for (model::TempoEvent& event : doc.tempoEvents) event.tick += 4 * 960;
            // Added after the shift, so that the beats before the clip have a tempo too.
            doc.tempoEvents.insert(doc.tempoEvents.begin(), model::TempoEvent{0, 120.0});
            doc.tempoBpm = 120.0;
            // Each case adds a clip to the same track, where the parts from the previous case
            // still are; the newest is the last.
            model::Clip& audio = doc.tracks.back().clips.back();
            audio.audioSource = "loop.wav";
            audio.audioOffsetSeconds = 1.0;
        });
        const std::string right = newId(split_clip(editor(), track, clip, 6.0));
        ASSERT_FALSE(right.empty());
        EXPECT_DOUBLE_EQ(clipOf(right).audioOffsetSeconds, c.expectedOffset);
        // The left part still begins where the clip did, so its offset stays.
        EXPECT_EQ(clipOf(clip).audioOffsetSeconds, 1.0);
    }
}

TEST_F(ClipsFeatureTest, MoveWithinATrackMergesAndAcrossTracksIsOneStep) {
    const std::string clip = addClip(0.0, 4.0);
    addNote(clip, 60, 0.0, 1.0);
    const int before = changes;
    // 0.0004 rounds to 0.0, where the clip already is, so there is nothing to move.
    EXPECT_FALSE(move_clip(editor(), track, clip, "", 0.0004).ok());
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(move_clip(editor(), track, clip, "", 1.0).ok());
    // Naming the clip's own track is the same as naming none, and joins the same run of moves.
    EXPECT_TRUE(move_clip(editor(), track, clip, track, 2.0).ok());
    EXPECT_TRUE(move_clip(editor(), track, clip, "", 3.0001).ok());
    EXPECT_EQ(clipOf(clip).startBeats, 3.0);
    EXPECT_EQ(undoText(), "Edit clip");
    history->undo();
    // The three moves were merged, so one undo goes from 3.0 back to 0.0 and not to 2.0. The next
    // step to undo is then the note.
    EXPECT_EQ(clipOf(clip).startBeats, 0.0);
    EXPECT_EQ(undoText(), "Add note");

    const std::string audio = addTrack("Audio", model::TrackKind::Audio);
    // Moving to another track takes the notes along, raises the negative start to 0 and is a step
    // of its own with its own text.
    EXPECT_TRUE(move_clip(editor(), track, clip, audio, -5.0).ok());
    EXPECT_TRUE(trackOf(track).clips.empty());
    EXPECT_EQ(clipOf(clip, audio).startBeats, 0.0);
    EXPECT_EQ(clipOf(clip, audio).notes.size(), 1u);
    EXPECT_EQ(undoText(), "Move clip");
    history->undo();
    EXPECT_EQ(trackOf(track).clips.size(), 1u);
    // The undo covers both tracks: the clip returns to the first and leaves the second.
    EXPECT_TRUE(trackOf(audio).clips.empty());
    const int before2 = changes;
    EXPECT_FALSE(move_clip(editor(), track, clip, idText(model::generate_uuid()), 1.0).ok());
    EXPECT_FALSE(move_clip(editor(), track, "nope", audio, 1.0).ok());
    EXPECT_EQ(changes, before2);
}

TEST_F(ClipsFeatureTest, ResizeKeepsAQuarterBeat) {
    const std::string clip = addClip(2.0, 4.0);
    addNote(clip, 60, 3.0, 1.0);
    EXPECT_TRUE(resize_clip(editor(), track, clip, 0.1).ok());
    EXPECT_EQ(clipOf(clip).lengthBeats, 0.25);
    EXPECT_EQ(clipOf(clip).startBeats, 2.0);
    EXPECT_EQ(clipOf(clip).notes.size(), 1u); // notes beyond the end stay
    EXPECT_EQ(undoText(), "Edit clip");
    const int before = changes;
    // 0.2501 rounds to the stored 0.25, so this counts as no change.
    EXPECT_FALSE(resize_clip(editor(), track, clip, 0.2501).ok());
    EXPECT_EQ(changes, before);
}

TEST_F(ClipsFeatureTest, DuplicateGivesNewIdsRightAfterTheClip) {
    const std::string clip = addClip(1.5, 2.25);
    const std::string note = addNote(clip, 60, 0.0, 1.0);
    const std::string copy = newId(duplicate_clip(editor(), track, clip));
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(copy, clip);
    // The copy starts where the clip ends: 1.5 + 2.25 = 3.75.
    EXPECT_EQ(clipOf(copy).startBeats, 3.75);
    EXPECT_EQ(clipOf(copy).lengthBeats, 2.25);
    ASSERT_EQ(clipOf(copy).notes.size(), 1u);
    // Notes get new ids as well; otherwise an id would name a note in both clips.
    EXPECT_NE(idText(clipOf(copy).notes[0].id), note);
    EXPECT_EQ(undoText(), "Add clip");
    EXPECT_FALSE(duplicate_clip(editor(), track, "nope").ok());
}

TEST_F(ClipsFeatureTest, NameSwingAndWarpFollowTheClipKind) {
    const std::string midi = addClip(0.0, 4.0);
    const std::string audio = addClip(4.0, 4.0);
    // Having an audio source is what makes the second clip an audio clip, which decides whether
    // swing or warp applies.
    rewrite([](model::Project& doc) { doc.tracks.back().clips.back().audioSource = "a.wav"; });

    EXPECT_TRUE(set_clip_name(editor(), track, midi, "Verse").ok());
    EXPECT_EQ(clipOf(midi).name, "Verse");
    EXPECT_EQ(undoText(), "Rename clip");
    // Swing is held at 1.0 at most.
    EXPECT_TRUE(set_clip_swing(editor(), track, midi, 1.5).ok());
    EXPECT_EQ(clipOf(midi).swing, 1.0);
    EXPECT_EQ(undoText(), "Set clip swing");
    EXPECT_TRUE(set_clip_warp(editor(), track, audio, true).ok());
    EXPECT_TRUE(clipOf(audio).warp);
    EXPECT_EQ(undoText(), "Set clip warp");

    const int before = changes;
    EXPECT_FALSE(set_clip_name(editor(), track, midi, "Verse").ok());
    // 3.0 is clamped to the 1.0 already stored, so it is refused as no change, like setting the
    // same name again.
    EXPECT_FALSE(set_clip_swing(editor(), track, midi, 3.0).ok());
    // Swing belongs to note clips and warp to audio clips, so each is refused on the other kind.
    EXPECT_FALSE(set_clip_swing(editor(), track, audio, 0.5).ok());
    EXPECT_FALSE(set_clip_warp(editor(), track, midi, true).ok());
    EXPECT_FALSE(set_clip_warp(editor(), track, audio, true).ok());
    EXPECT_EQ(changes, before);
    EXPECT_EQ(clipOf(audio).swing, 0.0);
    EXPECT_FALSE(clipOf(midi).warp);
}

TEST_F(ClipsFeatureTest, CutThenPasteTwiceKeepsTheClipboard) {
    ClipClipboard clipboard;
    const std::string clip = addClip(2.0, 4.0);
    const std::string note = addNote(clip, 60, 0.0, 1.0);
    // An empty clipboard has nothing to paste.
    EXPECT_FALSE(paste_clip(editor(), track, 0.0, clipboard).ok());
    EXPECT_TRUE(cut_clip(editor(), track, clip, clipboard).ok());
    ASSERT_TRUE(clipboard.has_value());
    EXPECT_TRUE(trackOf(track).clips.empty());
    EXPECT_EQ(undoText(), "Remove clip");

    // Pasting rounds the position like any other clip edit, 8.0004 to 8.0, and the next one raises
    // -1 to 0.
    const std::string first = newId(paste_clip(editor(), track, 8.0004, clipboard));
    const std::string second = newId(paste_clip(editor(), track, -1.0, clipboard));
    EXPECT_EQ(undoText(), "Add clip");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_NE(first, clip);
    EXPECT_EQ(clipOf(first).startBeats, 8.0);
    EXPECT_EQ(clipOf(second).startBeats, 0.0);
    EXPECT_NE(idText(clipOf(first).notes[0].id), note);
    // New ids are made for every paste and not once when cutting, so two pastes share neither clip
    // nor note ids.
    EXPECT_NE(clipOf(first).notes[0].id, clipOf(second).notes[0].id);
    EXPECT_TRUE(clipboard.has_value());

    EXPECT_TRUE(copy_clip(editor(), track, first, clipboard).ok());
    // The clipboard holds the clip under its original id; only pasting replaces it.
    EXPECT_EQ(clipboard->id, clipOf(first).id);
    EXPECT_FALSE(copy_clip(editor(), track, "nope", clipboard).ok());
    EXPECT_FALSE(cut_clip(editor(), track, "nope", clipboard).ok());
    EXPECT_EQ(clipboard->id, clipOf(first).id) << "a refused copy keeps the clipboard";
}

// Adds a folder of its own to the clip fixture, so these tests can write real files.
class ClipFilesFeatureTest : public ClipsFeatureTest {
protected:
    ClipFilesFeatureTest() {
        // The fresh id in the name keeps tests that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() /
                 ("vireon-clip-files-" + idText(model::generate_uuid()));
        std::filesystem::create_directories(folder);
    }
    ~ClipFilesFeatureTest() override {
        std::error_code ignored;
        // With the error code a failed removal is not thrown. An exception leaving a destructor
        // would end the whole test program.
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

TEST_F(ClipFilesFeatureTest, ClipFilesRoundTripWithMessages) {
    const std::string clip = addClip(2.0, 4.0);
    addNote(clip, 60, 0.5, 1.0);
    ASSERT_TRUE(set_clip_name(editor(), track, clip, "Hook").ok());
    const std::string path = (folder / "hook.virclip").string();

    Result<> saved = save_clip_to_file(editor(), "nope", clip, path, anyPath);
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.message(), "Clip not saved: no track with that id.");
    // Unlike the edits above, a refused save counts as a problem and carries a sentence for the
    // user.
    EXPECT_TRUE(saved.problem());
    saved = save_clip_to_file(editor(), track, idText(model::generate_uuid()), path, anyPath);
    EXPECT_EQ(saved.message(), "Clip not saved: no clip with that id on the track.");
    EXPECT_TRUE(saved.problem());
    // A folder part that is a file cannot hold the clip.
    const std::string blocker = (folder / "blocker").string();
    // The stream is a temporary and closes at the end of this statement, so the file is on disk
    // before the save runs into it.
    std::ofstream(blocker) << "x";
    saved = save_clip_to_file(editor(), track, clip, blocker + "/a.virclip", anyPath);
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.problem());
    EXPECT_FALSE(saved.message().empty());
    // The path check's sentence is the refusal.
    saved = save_clip_to_file(editor(), track, clip, path,
                              [](const std::string&) { return std::string("Not there."); });
    EXPECT_EQ(saved.message(), "Not there.");
    EXPECT_TRUE(saved.problem());
    // Neither an unknown id nor a path check that said no may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(path));

    // anyPath returns an empty text, which means that the path may be used; any other text is
    // taken as the refusal.
    saved = save_clip_to_file(editor(), track, clip, path, anyPath);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.message(), "Saved clip \"Hook\" to " + path + ".");
    EXPECT_FALSE(saved.problem());
    EXPECT_TRUE(is_clip_file(path));
    EXPECT_FALSE(is_clip_file(blocker));

    const Result<model::Uuid> pasted = paste_clip_from_file(editor(), track, path, 9.9999, anyPath);
    ASSERT_TRUE(pasted.ok());
    const std::string pastedId = idText(pasted.value());
    EXPECT_EQ(pasted.message(), "Pasted clip from " + path + ".");
    EXPECT_FALSE(pasted.problem());
    EXPECT_EQ(undoText(), "Add clip");
    EXPECT_NE(pastedId, clip);
    // 9.9999 rounds to 10.0: the position comes from the call and not from the 2.0 at which the
    // clip was saved.
    EXPECT_EQ(clipOf(pastedId).startBeats, 10.0);
    EXPECT_EQ(clipOf(pastedId).name, "Hook");
    ASSERT_EQ(clipOf(pastedId).notes.size(), 1u);
    EXPECT_NE(clipOf(pastedId).notes[0].id, clipOf(clip).notes[0].id);

    const int before = changes;
    const Result<model::Uuid> missing =
        paste_clip_from_file(editor(), track, path + ".none", 0.0, anyPath);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.problem());
    // A file that cannot be read is reported as a problem but does not touch the document.
    EXPECT_EQ(changes, before);
    EXPECT_FALSE(paste_clip_from_file(editor(), "nope", path, 0.0, anyPath).ok());
}

TEST_F(ClipsFeatureTest, DrumPatternIsFourBarsOfFiftyTwoNotes) {
    // The kind of pattern follows from the track's name, found within it and regardless of case.
    const std::string drums = addTrack("My DRUMS");
    ASSERT_TRUE(add_empty_clip(editor(), drums, 2.0, 4.0).ok());
    const Result<> added = add_pattern(editor(), drums);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(undoText(), "Add pattern");
    EXPECT_EQ(added.message(), "Added a 4-bar drum beat. Press Render to hear it.");
    EXPECT_FALSE(added.problem());
    EXPECT_EQ(trackOf(drums).instrumentPatch, "Modular Drums");
    const model::Clip& pattern = trackOf(drums).clips.back();
    EXPECT_EQ(pattern.name, "Pattern");
    // The pattern goes after the track's existing clip, which ends at 2 + 4 = 6.
    EXPECT_EQ(pattern.startBeats, 6.0);
    EXPECT_EQ(pattern.lengthBeats, 16.0);
    // Each bar has 3 kicks, 2 snares and 8 hats, 13 notes, and four bars make 52.
    ASSERT_EQ(pattern.notes.size(), 52u);
    // Bar 1: kicks at 0, 2, 2.5, snares at 1, 3, then eight hats.
    const double starts[] = {0.0, 2.0, 2.5, 1.0, 3.0, 0.0, 0.5};
    // These arrays are read in step with starts. Notes are stored by drum and not by time, so the
    // first hat, at beat 0, comes after the snare at beat 3. Hats are louder on the beat, 95
    // against 70.
    const int pitches[] = {36, 36, 36, 38, 38, 42, 42};
    const int velocities[] = {115, 100, 90, 110, 110, 95, 70};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(pattern.notes[i].startBeats, starts[i]) << i;
        EXPECT_EQ(pattern.notes[i].pitch, pitches[i]) << i;
        EXPECT_EQ(pattern.notes[i].velocity, velocities[i]) << i;
        EXPECT_EQ(pattern.notes[i].lengthBeats, 0.25) << i;
    }
    // The very last hat, on the final half beat of the 16, has a pitch of its own; the one before
    // it is still 42.
    EXPECT_EQ(pattern.notes[51].pitch, 46);
    EXPECT_EQ(pattern.notes[51].startBeats, 15.5);
    EXPECT_EQ(pattern.notes[50].pitch, 42);
    history->undo();
    // Instrument and clip were set in one step, so a single undo takes back both.
    EXPECT_EQ(trackOf(drums).instrumentPatch, "");
    EXPECT_EQ(trackOf(drums).clips.size(), 1u);
    history->redo();
    ASSERT_TRUE(add_pattern(editor(), drums).ok());
    // The first pattern is back and ends at 6 + 16 = 22, where the second one starts.
    EXPECT_EQ(trackOf(drums).clips.back().startBeats, 22.0);
}

TEST_F(ClipsFeatureTest, BassAndLeadPatternsClimbFromTheirBase) {
    const std::string bass = addTrack("Synth Bass");
    const Result<> added = add_pattern(editor(), bass);
    EXPECT_EQ(added.message(), "Added a 4-bar pattern. Press Render to hear it.");
    EXPECT_EQ(trackOf(bass).instrumentPatch, "Modular Bass");
    const model::Clip& line = trackOf(bass).clips.back();
    ASSERT_EQ(line.notes.size(), 32u);
    EXPECT_EQ(line.startBeats, 0.0);
    // Semitones above the base. Eight steps of half a beat last one bar, so the 32 notes play the
    // figure four times.
    const int steps[] = {0, 3, 7, 10, 12, 10, 7, 3};
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(line.notes[i].pitch, 36 + steps[i % 8]) << i;
        // Every fourth note is accented, which is one every two beats.
        EXPECT_EQ(line.notes[i].velocity, i % 4 == 0 ? 115 : 90) << i;
        EXPECT_EQ(line.notes[i].startBeats, i * 0.5) << i;
        // Slightly shorter than the half-beat step, leaving a gap of 0.05 before the next note.
        EXPECT_EQ(line.notes[i].lengthBeats, 0.45) << i;
    }
    // A lead on a track that has an instrument keeps the instrument.
    rewrite([&](model::Project& doc) { doc.tracks.front().instrumentPatch = "Glass Bell"; });
    ASSERT_TRUE(add_pattern(editor(), track).ok());
    // The pattern picks an instrument only for a track that has none.
    EXPECT_EQ(trackOf(track).instrumentPatch, "Glass Bell");
    // The lead plays from 60, two octaves above the bass.
    EXPECT_EQ(trackOf(track).clips.back().notes.front().pitch, 60);

    const std::string audio = addTrack("Audio", model::TrackKind::Audio);
    const int before = changes;
    // An audio track holds no note pattern, so it is refused like an unknown track.
    EXPECT_FALSE(add_pattern(editor(), audio).ok());
    EXPECT_FALSE(add_pattern(editor(), "nope").ok());
    EXPECT_EQ(changes, before);
}

TEST_F(ClipsFeatureTest, TheSongEndsWhereItsLastClipEnds) {
    // A project without clips ends at 0.
    EXPECT_EQ(clips_end_beats(document), 0.0);
    const std::string drums = addTrack("Drums");
    const std::string bass = addTrack("Bass");
    ASSERT_TRUE(add_empty_clip(editor(), drums, 8.0, 4.0));
    ASSERT_TRUE(add_empty_clip(editor(), bass, 2.0, 2.5));
    // The latest end on any track counts: 8 + 4 = 12 on the drums, against 2 + 2.5 = 4.5 for the
    // clip added last.
    EXPECT_EQ(clips_end_beats(document), 12.0);
}
} // namespace
} // namespace vireon::app::project
