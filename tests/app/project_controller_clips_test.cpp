/*
 * Exercises clip and note editing through the project controller: adding, changing, quantizing,
 * cutting, pasting, saving to a file and adding a drum pattern. Each test starts with one track
 * made in the constructor, builds clips on it, and reads the document back through the lookup
 * helpers. Two values carry many of the checks: the revision must stay the same when a call is
 * refused or changes nothing, and the undo text names the step a successful edit added. The
 * helpers return references into the live document, so the tests look things up again after edits.
 */
#include "app/project_controller.h"

#include "model/clip_file.h"
#include "model/records.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// The facade's side of clips and notes: ids as text, the clipboard signal,
// the status line and the path check. The rules are tested in
// tests/app/project/clips_test.cpp.
namespace vireon::app {
namespace {

using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using vireon::testing::kInf;
using vireon::testing::kNaN;

using vireon::testing::textOf;

class ProjectClipsTest : public ::testing::Test, protected ProjectFixture {
protected:
    ProjectClipsTest() { track = project->addTrack(); }

    const model::Track& trackOf(const QString& id) { return *project->findTrack(id); }
    // Without a trackId the clip is looked up on the track made in the constructor. Both lookups
    // are dereferenced unchecked, so the ids have to exist in the current document.
    const model::Clip& clipOf(const QString& clipId, const QString& trackId = QString()) {
        return *project->findClip(*project->findTrack(trackId.isEmpty() ? track : trackId), clipId);
    }
    // Ids are compared in their text form, as the tests hold them. An unknown id throws and so
    // fails the running test, since there is no note to return a reference to.
    const model::Note& noteOf(const QString& clipId, const QString& noteId) {
        for (const model::Note& note : clipOf(clipId).notes)
            if (textOf(note.id) == noteId) return note;
        throw std::runtime_error("no such note");
    }
    // Installs a copy of the document changed by `edit` as a fresh document.
    template <typename Edit>
    void rewrite(Edit edit) {
        // resetDocument takes a whole document, so the edit is made on a copy. Ids are copied
        // along and still find the same tracks and clips afterwards, unless the edit changes them.
        model::Project copy = project->document();
        edit(copy);
        project->resetDocument(std::move(copy), QString());
    }

    QString track;
};

TEST_F(ProjectClipsTest, AddEmptyClipRoundsAndHoldsItsMinimums) {
    // The start is raised to 0 and the length to 1 beat; values below the minimum are corrected,
    // not refused.
    const QString clip = project->addEmptyClip(track, -3.0, 0.2);
    EXPECT_EQ(clipOf(clip).startBeats, 0.0);
    EXPECT_EQ(clipOf(clip).lengthBeats, 1.0);
    EXPECT_EQ(clipOf(clip).name, "Clip");
    EXPECT_EQ(project->undoText(), "Add clip");
    // Beats are rounded to thousandths: the start 1.23456 becomes 1.235, and the length 2.0005 on
    // the next line becomes 2.001.
    EXPECT_EQ(clipOf(project->addEmptyClip(track, 1.23456, 4.0)).startBeats, 1.235);
    EXPECT_EQ(clipOf(project->addEmptyClip(track, 2.0, 2.0005)).lengthBeats, 2.001);
    // Text that is no id and a well-formed id that no track has are refused alike.
    EXPECT_EQ(project->addEmptyClip("no id", 0.0, 4.0), "");
    EXPECT_EQ(project->addEmptyClip(textOf(model::generate_uuid()), 0.0, 4.0), "");
}

TEST_F(ProjectClipsTest, NonFiniteNumbersChangeNothing) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString note = project->addNote(track, clip, 60, 100, 1.0, 1.0);
    const QString other = project->addTrack();
    // Fills the clipboard, so that a refused paste below is due to the number and not to an empty
    // clipboard.
    project->copyClip(track, clip);
    // Taken after the setup edits; no call in the loop may move it.
    const int revision = project->revision();
    // 1e306 is finite, but multiplied by 1000, as rounding to thousandths may do, it exceeds the
    // largest double (about 1.8e308) and becomes infinite.
    for (double bad : {kNaN, kInf, -kInf, 1e306}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(project->addEmptyClip(track, bad, 4.0), "");
        EXPECT_EQ(project->addEmptyClip(track, 0.0, bad), "");
        EXPECT_EQ(project->pasteClip(track, bad), "");
        // The file does not exist, yet no problem may be reported at the end, so the beat has to
        // be refused before the file is tried.
        EXPECT_EQ(project->pasteClipFromFile(track, "missing.virclip", bad), "");
        EXPECT_EQ(project->splitClip(track, clip, bad), "");
        // Without a target the clip moves on its own track, with one it changes tracks. A bad beat
        // must stop both, or the clip could reach the other track with an unusable start.
        project->moveClip(track, clip, QString(), bad);
        project->moveClip(track, clip, other, bad);
        project->resizeClip(track, clip, bad);
        // Note times are kept as given (1.23456789 survives unrounded in a later test), so the
        // overflow case for rounding is left out here.
        if (bad != 1e306) {
            EXPECT_EQ(project->addNote(track, clip, 60, 100, bad, 1.0), "");
            EXPECT_EQ(project->addNote(track, clip, 60, 100, 0.0, bad), "");
            project->editNote(track, clip, note, 61, 100, bad, 1.0);
            project->editNote(track, clip, note, 61, 100, 0.0, bad);
            // The last argument is the probability. It is bad beside good times, so it has to be
            // checked on its own.
            project->editNote(track, clip, note, 61, 100, 0.0, 1.0, bad);
            project->setClipSwing(track, clip, bad);
        }
    }
    EXPECT_EQ(project->revision(), revision);
    EXPECT_FALSE(project->problem());
}

TEST_F(ProjectClipsTest, ClipNotesListsFiveStringsPerNote) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString a = project->addNote(track, clip, 60, 90, 1.23456789, 0.5);
    const QString b = project->addNote(track, clip, 64, 70, 0.0, 2.0);
    // Per note: id, pitch, velocity, start, length. The text keeps six significant digits, so
    // 1.23456789 reads 1.23457. Notes stay in the order they were added; b starts earlier but
    // comes second.
    EXPECT_EQ(project->clipNotes(track, clip),
              (QStringList{a, "60", "90", "1.23457", "0.5", b, "64", "70", "0", "2"}));
    EXPECT_EQ(a, a.toLower());
    EXPECT_TRUE(project->clipNotes(track, "nope").isEmpty());
    // Ids in capitals name the same clip.
    EXPECT_EQ(project->clipNotes(track.toUpper(), clip.toUpper()).size(), 10);
}

TEST_F(ProjectClipsTest, ClipNoteValuesAreExactNumbersBesideTheirIds) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString a = project->addNote(track, clip, 60, 90, 1.23456789, 0.5);
    const QString b = project->addNote(track, clip, 64, 70, 0.0, 2.0);
    // Sets b's probability to 0.25, the fifth value of a note. Nothing sets one for a, which
    // therefore reports 1.0.
    project->editNote(track, clip, b, 64, 70, 0.0, 2.0, 0.25);
    // The numbers are not shortened as in clipNotes. Position ties the two lists together: the
    // note at index i has the values 5*i to 5*i+4 here and its id at i in clipNoteIds.
    EXPECT_EQ(project->clipNoteValues(track, clip),
              (QList<double>{60, 90, 1.23456789, 0.5, 1.0, 64, 70, 0.0, 2.0, 0.25}));
    EXPECT_EQ(project->clipNoteIds(track, clip), (QStringList{a, b}));
    EXPECT_TRUE(project->clipNoteValues(track, "nope").isEmpty());
    EXPECT_TRUE(project->clipNoteIds("nope", clip).isEmpty());
}

TEST_F(ProjectClipsTest, EditNoteReplacesItsValuesAndKeepsItsId) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString note = project->addNote(track, clip, 60, 100, 1.0, 1.0);
    // Velocity 300 is held to 127 and the start -1 to 0; the pitch and the length are in range and
    // taken as they are.
    project->editNote(track, clip, note, 62, 300, -1.0, 0.5, 0.5);
    EXPECT_EQ(project->undoText(), "Edit note");
    EXPECT_EQ(noteOf(clip, note).pitch, 62);
    EXPECT_EQ(noteOf(clip, note).velocity, 127);
    EXPECT_EQ(noteOf(clip, note).startBeats, 0.0);
    EXPECT_EQ(project->noteProbability(track, clip, note), 0.5);
    // Without a probability the note plays always again; the id still reaches it.
    project->editNote(track, clip, note, 63, 80, 2.0, 1.0);
    EXPECT_EQ(project->noteProbability(track, clip, note), 1.0);
    // 7.0 is held to 1.0. Velocity, start and probability are corrected when out of range, whereas
    // pitch 128 and length 0 below refuse the whole edit.
    project->editNote(track, clip, note, 64, 80, 2.0, 1.0, 7.0);
    EXPECT_EQ(noteOf(clip, note).pitch, 64);
    EXPECT_EQ(project->noteProbability(track, clip, note), 1.0);
    // Refused: bad pitch, no length.
    const int revision = project->revision();
    project->editNote(track, clip, note, 128, 80, 2.0, 1.0);
    project->editNote(track, clip, note, 60, 80, 2.0, 0.0);
    EXPECT_EQ(project->revision(), revision);
    // An id that no note has answers 1.0 as well, so this value does not tell whether a note
    // exists.
    EXPECT_EQ(project->noteProbability(track, clip, textOf(model::generate_uuid())), 1.0);
}

TEST_F(ProjectClipsTest, QuantizeSnapsToSixteenthsInsideTheClip) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    project->addNote(track, clip, 60, 100, 0.1, 1.0);
    // On the quarter-beat grid 3.9 is nearest to 4.0, but a note of 0.5 has to end by beat 4, so
    // it lands at 4.0 - 0.5 = 3.5.
    project->addNote(track, clip, 62, 100, 3.9, 0.5);
    // Already on the grid, so it is not counted: the result is 2 for three notes.
    project->addNote(track, clip, 64, 100, 2.25, 0.5);
    EXPECT_EQ(project->quantizeClip(track, clip), 2);
    EXPECT_EQ(project->undoText(), "Quantize clip");
    EXPECT_EQ(clipOf(clip).notes[0].startBeats, 0.0);
    EXPECT_EQ(clipOf(clip).notes[1].startBeats, 3.5);
    EXPECT_EQ(clipOf(clip).notes[2].startBeats, 2.25);
    const int revision = project->revision();
    EXPECT_EQ(project->quantizeClip(track, clip), 0);
    EXPECT_EQ(project->revision(), revision);
    // One undo restores both moved notes, so a pass is a single step. It also shows that the
    // second pass, which moved nothing, added no step of its own.
    project->undo();
    EXPECT_EQ(clipOf(clip).notes[0].startBeats, 0.1);
    EXPECT_EQ(clipOf(clip).notes[1].startBeats, 3.9);
    EXPECT_EQ(project->quantizeClip(track, "nope"), 0);
}

TEST_F(ProjectClipsTest, NameSwingAndWarpFollowTheClipKind) {
    const QString midi = project->addEmptyClip(track, 0.0, 4.0);
    const QString audio = project->addEmptyClip(track, 4.0, 4.0);
    // The audio clip was added last, so back() picks it. Its source file is what makes it an audio
    // clip for the checks below.
    rewrite([](model::Project& doc) { doc.tracks.back().clips.back().audioSource = "a.wav"; });

    project->setClipName(track, midi, "  Verse ");
    EXPECT_EQ(clipOf(midi).name, "Verse");
    EXPECT_EQ(project->undoText(), "Rename clip");
    project->setClipSwing(track, midi, 1.5);
    EXPECT_EQ(clipOf(midi).swing, 1.0);
    EXPECT_EQ(project->undoText(), "Set clip swing");
    project->setClipWarp(track, audio, true);
    EXPECT_TRUE(clipOf(audio).warp);
    EXPECT_EQ(project->undoText(), "Set clip warp");

    const int revision = project->revision();
    project->setClipName(track, midi, "Verse");
    // 3.0 is held to 1.0 first, which the clip already has, so this is no change.
    project->setClipSwing(track, midi, 3.0);
    // Swing applies to the MIDI clip and warp to the audio clip; a call for the wrong kind is
    // ignored without touching the revision.
    project->setClipSwing(track, audio, 0.5);
    project->setClipWarp(track, midi, true);
    project->setClipWarp(track, audio, true);
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(clipOf(audio).swing, 0.0);
    EXPECT_FALSE(clipOf(midi).warp);
}

TEST_F(ProjectClipsTest, CutThenPasteTwiceKeepsTheClipboard) {
    // Made before the clip, so the count of 1 below also shows that adding a clip and a note sends
    // no clipboard signal.
    SignalLog log(project.get());
    const QString clip = project->addEmptyClip(track, 2.0, 4.0);
    const QString note = project->addNote(track, clip, 60, 100, 0.0, 1.0);
    EXPECT_FALSE(project->hasClipboard());
    EXPECT_EQ(project->pasteClip(track, 0.0), "");
    project->cutClip(track, clip);
    EXPECT_EQ(log.count("clipboardChanged"), 1);
    EXPECT_TRUE(project->hasClipboard());
    EXPECT_TRUE(project->clipboard());
    // The clip is gone from the document, so both pastes have to work from what the clipboard
    // holds.
    EXPECT_TRUE(trackOf(track).clips.empty());
    EXPECT_EQ(project->undoText(), "Remove clip");

    // The beat follows the rules of addEmptyClip: 8.0004 rounds to 8.0, and -1.0 is raised to 0.
    const QString first = project->pasteClip(track, 8.0004);
    const QString second = project->pasteClip(track, -1.0);
    EXPECT_EQ(project->undoText(), "Add clip");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_NE(first, clip);
    EXPECT_EQ(clipOf(first).startBeats, 8.0);
    EXPECT_EQ(clipOf(second).startBeats, 0.0);
    // Each paste makes new ids for the notes as well as the clip; shared ids would make lookups by
    // id ambiguous between copies.
    EXPECT_NE(textOf(clipOf(first).notes[0].id), note);
    EXPECT_NE(clipOf(first).notes[0].id, clipOf(second).notes[0].id);
    EXPECT_TRUE(project->hasClipboard());

    project->copyClip(track, first);
    EXPECT_EQ(log.count("clipboardChanged"), 2);
    // An unknown clip copies nothing and sends no signal.
    project->copyClip(track, "nope");
    EXPECT_EQ(log.count("clipboardChanged"), 2);
}

TEST_F(ProjectClipsTest, ClipFilesRoundTripWithMessages) {
    const QString clip = project->addEmptyClip(track, 2.0, 4.0);
    project->addNote(track, clip, 60, 100, 0.5, 1.0);
    project->setClipName(track, clip, "Hook");
    const QString path = QDir(data.path()).filePath("hook.virclip");

    EXPECT_FALSE(project->saveClipToFile("nope", clip, path));
    EXPECT_EQ(project->message(), "Clip not saved: no track with that id.");
    EXPECT_TRUE(project->problem());
    EXPECT_FALSE(project->saveClipToFile(track, textOf(model::generate_uuid()), path));
    EXPECT_EQ(project->message(), "Clip not saved: no clip with that id on the track.");
    // A folder part that is a file cannot hold the clip.
    const QString blocker = QDir(data.path()).filePath("blocker");
    // The temporary QFile creates the file and closes it again at the end of the statement.
    QFile(blocker).open(QIODevice::WriteOnly);
    EXPECT_FALSE(project->saveClipToFile(track, clip, blocker + "/a.virclip"));
    EXPECT_TRUE(project->problem());
    EXPECT_FALSE(project->message().isEmpty());

    ASSERT_TRUE(project->saveClipToFile(track, clip, path));
    EXPECT_EQ(project->message(), QString("Saved clip \"Hook\" to %1.").arg(path));
    // A successful save clears the flag that the refused saves had set.
    EXPECT_FALSE(project->problem());

    // 9.9999 rounds to 10.0. The name comes back from the file but the ids do not, because the
    // original clip is still on the track.
    const QString pasted = project->pasteClipFromFile(track, path, 9.9999);
    ASSERT_FALSE(pasted.isEmpty());
    EXPECT_EQ(project->message(), QString("Pasted clip from %1.").arg(path));
    EXPECT_EQ(project->undoText(), "Add clip");
    EXPECT_NE(pasted, clip);
    EXPECT_EQ(clipOf(pasted).startBeats, 10.0);
    EXPECT_EQ(clipOf(pasted).name, "Hook");
    ASSERT_EQ(clipOf(pasted).notes.size(), 1u);
    EXPECT_NE(clipOf(pasted).notes[0].id, clipOf(clip).notes[0].id);

    const int revision = project->revision();
    // A file that cannot be read is reported as a problem, unlike a non-finite beat, and still
    // leaves the document unchanged.
    EXPECT_EQ(project->pasteClipFromFile(track, path + ".none", 0.0), "");
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(project->pasteClipFromFile("nope", path, 0.0), "");
}

TEST_F(ProjectClipsTest, DrumPatternIsFourBarsOfFiftyTwoNotes) {
    const QString drums = project->addTrack();
    // The name is the one thing set on this track before the drum beat is added to it; the
    // capitals must not get in the way.
    project->renameTrack(drums, "My DRUMS");
    // Occupies beats 2 to 6, so the pattern has to start at 6, after the end of the last clip.
    project->addEmptyClip(drums, 2.0, 4.0);
    project->addPattern(drums);
    EXPECT_EQ(project->undoText(), "Add pattern");
    EXPECT_EQ(project->message(), "Added a 4-bar drum beat. Press Render to hear it.");
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(trackOf(drums).instrumentPatch, "Modular Drums");
    // Refers into the document and must not be read after the undo below, which takes the clip
    // away.
    const model::Clip& pattern = trackOf(drums).clips.back();
    EXPECT_EQ(pattern.name, "Pattern");
    EXPECT_EQ(pattern.startBeats, 6.0);
    EXPECT_EQ(pattern.lengthBeats, 16.0);
    // 13 notes a bar (3 kicks, 2 snares, 8 hats) times 4 bars.
    ASSERT_EQ(pattern.notes.size(), 52u);
    // Bar 1: kicks at 0, 2, 2.5, snares at 1, 3, then eight hats.
    const double starts[] = {0.0, 2.0, 2.5, 1.0, 3.0, 0.0, 0.5};
    const int pitches[] = {36, 36, 36, 38, 38, 42, 42};
    const int velocities[] = {115, 100, 90, 110, 110, 95, 70};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(pattern.notes[i].startBeats, starts[i]) << i;
        EXPECT_EQ(pattern.notes[i].pitch, pitches[i]) << i;
        EXPECT_EQ(pattern.notes[i].velocity, velocities[i]) << i;
        EXPECT_EQ(pattern.notes[i].lengthBeats, 0.25) << i;
    }
    // The last half beat of bar 4, 12 + 3.5 = 15.5, has pitch 46 in place of the 42 used by the
    // hat before it.
    EXPECT_EQ(pattern.notes[51].pitch, 46);
    EXPECT_EQ(pattern.notes[51].startBeats, 15.5);
    EXPECT_EQ(pattern.notes[50].pitch, 42);
    // The instrument and the clip came in one step, so one undo removes both and leaves the clip
    // added by hand.
    project->undo();
    EXPECT_EQ(trackOf(drums).instrumentPatch, "");
    EXPECT_EQ(trackOf(drums).clips.size(), 1u);
    project->redo();
    project->addPattern(drums);
    // 6 + 16 = 22: the new pattern follows the one that redo brought back.
    EXPECT_EQ(trackOf(drums).clips.back().startBeats, 22.0);
}

} // namespace
} // namespace vireon::app
