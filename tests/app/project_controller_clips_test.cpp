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
    const model::Clip& clipOf(const QString& clipId, const QString& trackId = QString()) {
        return *project->findClip(*project->findTrack(trackId.isEmpty() ? track : trackId), clipId);
    }
    const model::Note& noteOf(const QString& clipId, const QString& noteId) {
        for (const model::Note& note : clipOf(clipId).notes)
            if (textOf(note.id) == noteId) return note;
        throw std::runtime_error("no such note");
    }
    // Installs a copy of the document changed by `edit` as a fresh document.
    template <typename Edit>
    void rewrite(Edit edit) {
        model::Project copy = project->document();
        edit(copy);
        project->resetDocument(std::move(copy), QString());
    }

    QString track;
};

TEST_F(ProjectClipsTest, AddEmptyClipRoundsAndHoldsItsMinimums) {
    const QString clip = project->addEmptyClip(track, -3.0, 0.2);
    EXPECT_EQ(clipOf(clip).startBeats, 0.0);
    EXPECT_EQ(clipOf(clip).lengthBeats, 1.0);
    EXPECT_EQ(clipOf(clip).name, "Clip");
    EXPECT_EQ(project->undoText(), "Add clip");
    EXPECT_EQ(clipOf(project->addEmptyClip(track, 1.23456, 4.0)).startBeats, 1.235);
    EXPECT_EQ(clipOf(project->addEmptyClip(track, 2.0, 2.0005)).lengthBeats, 2.001);
    EXPECT_EQ(project->addEmptyClip("no id", 0.0, 4.0), "");
    EXPECT_EQ(project->addEmptyClip(textOf(model::generate_uuid()), 0.0, 4.0), "");
}

TEST_F(ProjectClipsTest, NonFiniteNumbersChangeNothing) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString note = project->addNote(track, clip, 60, 100, 1.0, 1.0);
    const QString other = project->addTrack();
    project->copyClip(track, clip);
    const int revision = project->revision();
    for (double bad : {kNaN, kInf, -kInf, 1e306}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(project->addEmptyClip(track, bad, 4.0), "");
        EXPECT_EQ(project->addEmptyClip(track, 0.0, bad), "");
        EXPECT_EQ(project->pasteClip(track, bad), "");
        EXPECT_EQ(project->pasteClipFromFile(track, "missing.virclip", bad), "");
        EXPECT_EQ(project->splitClip(track, clip, bad), "");
        project->moveClip(track, clip, QString(), bad);
        project->moveClip(track, clip, other, bad);
        project->resizeClip(track, clip, bad);
        if (bad != 1e306) {
            EXPECT_EQ(project->addNote(track, clip, 60, 100, bad, 1.0), "");
            EXPECT_EQ(project->addNote(track, clip, 60, 100, 0.0, bad), "");
            project->editNote(track, clip, note, 61, 100, bad, 1.0);
            project->editNote(track, clip, note, 61, 100, 0.0, bad);
            project->editNote(track, clip, note, 61, 100, 0.0, 1.0, bad);
            project->setClipSwing(track, clip, bad);
        }
    }
    EXPECT_EQ(project->revision(), revision);
    EXPECT_FALSE(project->problem());
}

struct NoteCase {
    int pitch;
    int velocity;
    double start;
    double length;
    bool added;
    int storedVelocity;
    double storedStart;
};

TEST_F(ProjectClipsTest, AddNoteChecksPitchAndLengthAndClampsVelocity) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const NoteCase cases[] = {
        {128, 100, 0.0, 1.0, false, 0, 0.0},  {-1, 100, 0.0, 1.0, false, 0, 0.0},
        {60, 100, 0.0, 0.0, false, 0, 0.0},   {60, 0, 0.5, 1.0, true, 1, 0.5},
        {60, 200, -2.0, 1.0, true, 127, 0.0}, {127, 64, 7.5, 9.0, true, 64, 7.5},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.pitch);
        const QString note = project->addNote(track, clip, c.pitch, c.velocity, c.start, c.length);
        ASSERT_EQ(!note.isEmpty(), c.added);
        if (!c.added) continue;
        EXPECT_EQ(project->undoText(), "Add note");
        EXPECT_EQ(noteOf(clip, note).velocity, c.storedVelocity);
        EXPECT_EQ(noteOf(clip, note).startBeats, c.storedStart);
        EXPECT_EQ(noteOf(clip, note).lengthBeats, c.length);
        EXPECT_EQ(noteOf(clip, note).probability, 1.0);
    }
    EXPECT_EQ(project->addNote(track, "not an id", 60, 100, 0.0, 1.0), "");
}

TEST_F(ProjectClipsTest, ClipNotesListsFiveStringsPerNote) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString a = project->addNote(track, clip, 60, 90, 1.23456789, 0.5);
    const QString b = project->addNote(track, clip, 64, 70, 0.0, 2.0);
    EXPECT_EQ(project->clipNotes(track, clip),
              (QStringList{a, "60", "90", "1.23457", "0.5", b, "64", "70", "0", "2"}));
    EXPECT_EQ(a, a.toLower());
    EXPECT_TRUE(project->clipNotes(track, "nope").isEmpty());
    // Ids in capitals name the same clip.
    EXPECT_EQ(project->clipNotes(track.toUpper(), clip.toUpper()).size(), 10);
}

TEST_F(ProjectClipsTest, EditNoteReplacesItsValuesAndKeepsItsId) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString note = project->addNote(track, clip, 60, 100, 1.0, 1.0);
    project->editNote(track, clip, note, 62, 300, -1.0, 0.5, 0.5);
    EXPECT_EQ(project->undoText(), "Edit note");
    EXPECT_EQ(noteOf(clip, note).pitch, 62);
    EXPECT_EQ(noteOf(clip, note).velocity, 127);
    EXPECT_EQ(noteOf(clip, note).startBeats, 0.0);
    EXPECT_EQ(project->noteProbability(track, clip, note), 0.5);
    // Without a probability the note plays always again; the id still reaches it.
    project->editNote(track, clip, note, 63, 80, 2.0, 1.0);
    EXPECT_EQ(project->noteProbability(track, clip, note), 1.0);
    project->editNote(track, clip, note, 64, 80, 2.0, 1.0, 7.0);
    EXPECT_EQ(noteOf(clip, note).pitch, 64);
    EXPECT_EQ(project->noteProbability(track, clip, note), 1.0);
    // Refused: bad pitch, no length.
    const int revision = project->revision();
    project->editNote(track, clip, note, 128, 80, 2.0, 1.0);
    project->editNote(track, clip, note, 60, 80, 2.0, 0.0);
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(project->noteProbability(track, clip, textOf(model::generate_uuid())), 1.0);
}

TEST_F(ProjectClipsTest, RemoveNoteIsOneStep) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString note = project->addNote(track, clip, 60, 100, 1.0, 1.0);
    project->removeNote(track, clip, note);
    EXPECT_TRUE(clipOf(clip).notes.empty());
    EXPECT_EQ(project->undoText(), "Remove note");
    project->undo();
    EXPECT_EQ(clipOf(clip).notes.size(), 1u);
}

TEST_F(ProjectClipsTest, QuantizeSnapsToSixteenthsInsideTheClip) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    project->addNote(track, clip, 60, 100, 0.1, 1.0);
    project->addNote(track, clip, 62, 100, 3.9, 0.5);
    project->addNote(track, clip, 64, 100, 2.25, 0.5);
    EXPECT_EQ(project->quantizeClip(track, clip), 2);
    EXPECT_EQ(project->undoText(), "Quantize clip");
    EXPECT_EQ(clipOf(clip).notes[0].startBeats, 0.0);
    EXPECT_EQ(clipOf(clip).notes[1].startBeats, 3.5);
    EXPECT_EQ(clipOf(clip).notes[2].startBeats, 2.25);
    const int revision = project->revision();
    EXPECT_EQ(project->quantizeClip(track, clip), 0);
    EXPECT_EQ(project->revision(), revision);
    project->undo();
    EXPECT_EQ(clipOf(clip).notes[0].startBeats, 0.1);
    EXPECT_EQ(clipOf(clip).notes[1].startBeats, 3.9);
    EXPECT_EQ(project->quantizeClip(track, "nope"), 0);
}

TEST_F(ProjectClipsTest, QuantizeSnapsToTheGridGiven) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    const QString straight = project->addNote(track, clip, 60, 100, 0.25, 0.25);
    project->addNote(track, clip, 62, 100, 1.0 / 3.0 + 0.01, 0.25);
    project->editNote(track, clip, straight, 60, 100, 0.25, 0.25, 0.5);
    // An eighth-note grid moves the sixteenth and keeps its probability.
    EXPECT_EQ(project->quantizeClip(track, clip, 0.5), 2);
    EXPECT_EQ(clipOf(clip).notes[0].startBeats, 0.5);
    EXPECT_EQ(project->noteProbability(track, clip, straight), 0.5);
    EXPECT_EQ(clipOf(clip).notes[1].startBeats, 0.5);
    project->undo();
    // A triplet grid puts both notes on 1/3 and then finds nothing to move.
    EXPECT_EQ(project->quantizeClip(track, clip, 1.0 / 3.0), 2);
    EXPECT_NEAR(clipOf(clip).notes[1].startBeats, 1.0 / 3.0, 1e-12);
    EXPECT_EQ(project->quantizeClip(track, clip, 1.0 / 3.0), 0);
    const int revision = project->revision();
    for (const double bad : {0.0, -0.25, 0.001, std::nan("")})
        EXPECT_EQ(project->quantizeClip(track, clip, bad), 0) << bad;
    EXPECT_EQ(project->revision(), revision);
}

TEST_F(ProjectClipsTest, SplitCutsNotesAndControllerEvents) {
    const QString clip = project->addEmptyClip(track, 8.0, 4.0);
    const QString early = project->addNote(track, clip, 60, 100, 1.5, 1.0);
    const QString late = project->addNote(track, clip, 62, 100, 2.5, 1.0);
    rewrite([&](model::Project& doc) {
        model::Clip& c = doc.tracks.back().clips.back();
        c.controls.push_back({model::generate_uuid(), 1, 0.5, 0.2, {}});
        c.controls.push_back({model::generate_uuid(), -1, 3.0, -0.5, {}});
    });
    EXPECT_EQ(project->splitClip(track, clip, 8.2), "");
    EXPECT_EQ(project->splitClip(track, clip, 11.9), "");
    const QString right = project->splitClip(track, clip, 10.0);
    ASSERT_FALSE(right.isEmpty());
    EXPECT_EQ(project->undoText(), "Split clip");

    const model::Clip& left = clipOf(clip);
    EXPECT_EQ(left.startBeats, 8.0);
    EXPECT_EQ(left.lengthBeats, 2.0);
    ASSERT_EQ(left.notes.size(), 1u);
    EXPECT_EQ(textOf(left.notes[0].id), early);
    EXPECT_EQ(left.notes[0].lengthBeats, 0.5);
    ASSERT_EQ(left.controls.size(), 1u);
    EXPECT_EQ(left.controls[0].beat, 0.5);

    const model::Clip& rightClip = clipOf(right);
    EXPECT_EQ(rightClip.startBeats, 10.0);
    EXPECT_EQ(rightClip.lengthBeats, 2.0);
    ASSERT_EQ(rightClip.notes.size(), 1u);
    EXPECT_EQ(textOf(rightClip.notes[0].id), late);
    EXPECT_EQ(rightClip.notes[0].startBeats, 0.5);
    ASSERT_EQ(rightClip.controls.size(), 1u);
    EXPECT_EQ(rightClip.controls[0].beat, 1.0);
    EXPECT_EQ(rightClip.controls[0].value, -0.5);

    project->undo();
    EXPECT_EQ(trackOf(track).clips.size(), 1u);
    EXPECT_EQ(clipOf(clip).lengthBeats, 4.0);
}

struct AudioSplitCase {
    const char* what;
    std::vector<model::TempoEvent> tempo;
    double expectedOffset;
};

TEST_F(ProjectClipsTest, SplitAudioClipOffsetFollowsTheTempoMap) {
    const AudioSplitCase cases[] = {
        {"120 BPM", {{0, 120.0}}, 2.0},
        // Beat 0..1 at 120 (0.5 s), beat 1..2 at 60 (1 s).
        {"slower after beat 1", {{0, 120.0}, {960, 60.0}}, 2.5},
    };
    for (const AudioSplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString clip = project->addEmptyClip(track, 4.0, 8.0);
        rewrite([&](model::Project& doc) {
            doc.tempoEvents = c.tempo;
            for (model::TempoEvent& event : doc.tempoEvents) event.tick += 4 * 960;
            doc.tempoEvents.insert(doc.tempoEvents.begin(), model::TempoEvent{0, 120.0});
            doc.tempoBpm = 120.0;
            model::Clip& audio = doc.tracks.back().clips.back();
            audio.audioSource = "loop.wav";
            audio.audioOffsetSeconds = 1.0;
        });
        const QString right = project->splitClip(track, clip, 6.0);
        ASSERT_FALSE(right.isEmpty());
        EXPECT_DOUBLE_EQ(clipOf(right).audioOffsetSeconds, c.expectedOffset);
        EXPECT_EQ(clipOf(clip).audioOffsetSeconds, 1.0);
    }
}

TEST_F(ProjectClipsTest, MoveWithinATrackMergesAndAcrossTracksIsOneStep) {
    const QString clip = project->addEmptyClip(track, 0.0, 4.0);
    project->addNote(track, clip, 60, 100, 0.0, 1.0);
    const int revision = project->revision();
    project->moveClip(track, clip, QString(), 0.0004);
    EXPECT_EQ(project->revision(), revision);
    project->moveClip(track, clip, QString(), 1.0);
    project->moveClip(track, clip, track, 2.0);
    project->moveClip(track, clip, QString(), 3.0001);
    EXPECT_EQ(clipOf(clip).startBeats, 3.0);
    EXPECT_EQ(project->undoText(), "Edit clip");
    project->undo();
    EXPECT_EQ(clipOf(clip).startBeats, 0.0);
    EXPECT_EQ(project->undoText(), "Add note");

    const QString audio = project->addAudioTrack();
    project->moveClip(track, clip, audio, -5.0);
    EXPECT_TRUE(trackOf(track).clips.empty());
    EXPECT_EQ(clipOf(clip, audio).startBeats, 0.0);
    EXPECT_EQ(clipOf(clip, audio).notes.size(), 1u);
    EXPECT_EQ(project->undoText(), "Move clip");
    project->undo();
    EXPECT_EQ(trackOf(track).clips.size(), 1u);
    EXPECT_TRUE(trackOf(audio).clips.empty());
    const int revision2 = project->revision();
    project->moveClip(track, clip, textOf(model::generate_uuid()), 1.0);
    project->moveClip(track, "nope", audio, 1.0);
    EXPECT_EQ(project->revision(), revision2);
}

TEST_F(ProjectClipsTest, ResizeKeepsAQuarterBeat) {
    const QString clip = project->addEmptyClip(track, 2.0, 4.0);
    project->addNote(track, clip, 60, 100, 3.0, 1.0);
    project->resizeClip(track, clip, 0.1);
    EXPECT_EQ(clipOf(clip).lengthBeats, 0.25);
    EXPECT_EQ(clipOf(clip).startBeats, 2.0);
    EXPECT_EQ(clipOf(clip).notes.size(), 1u); // notes beyond the end stay
    EXPECT_EQ(project->undoText(), "Edit clip");
    const int revision = project->revision();
    project->resizeClip(track, clip, 0.2501);
    EXPECT_EQ(project->revision(), revision);
}

TEST_F(ProjectClipsTest, DuplicateGivesNewIdsRightAfterTheClip) {
    const QString clip = project->addEmptyClip(track, 1.5, 2.25);
    const QString note = project->addNote(track, clip, 60, 100, 0.0, 1.0);
    const QString copy = project->duplicateClip(track, clip);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_NE(copy, clip);
    EXPECT_EQ(clipOf(copy).startBeats, 3.75);
    EXPECT_EQ(clipOf(copy).lengthBeats, 2.25);
    ASSERT_EQ(clipOf(copy).notes.size(), 1u);
    EXPECT_NE(textOf(clipOf(copy).notes[0].id), note);
    EXPECT_EQ(project->undoText(), "Add clip");
    EXPECT_EQ(project->duplicateClip(track, "nope"), "");
}

TEST_F(ProjectClipsTest, NameSwingAndWarpFollowTheClipKind) {
    const QString midi = project->addEmptyClip(track, 0.0, 4.0);
    const QString audio = project->addEmptyClip(track, 4.0, 4.0);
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
    project->setClipSwing(track, midi, 3.0);
    project->setClipSwing(track, audio, 0.5);
    project->setClipWarp(track, midi, true);
    project->setClipWarp(track, audio, true);
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(clipOf(audio).swing, 0.0);
    EXPECT_FALSE(clipOf(midi).warp);
}

TEST_F(ProjectClipsTest, CutThenPasteTwiceKeepsTheClipboard) {
    SignalLog log(project.get());
    const QString clip = project->addEmptyClip(track, 2.0, 4.0);
    const QString note = project->addNote(track, clip, 60, 100, 0.0, 1.0);
    EXPECT_FALSE(project->hasClipboard());
    EXPECT_EQ(project->pasteClip(track, 0.0), "");
    project->cutClip(track, clip);
    EXPECT_EQ(log.count("clipboardChanged"), 1);
    EXPECT_TRUE(project->hasClipboard());
    EXPECT_TRUE(project->clipboard());
    EXPECT_TRUE(trackOf(track).clips.empty());
    EXPECT_EQ(project->undoText(), "Remove clip");

    const QString first = project->pasteClip(track, 8.0004);
    const QString second = project->pasteClip(track, -1.0);
    EXPECT_EQ(project->undoText(), "Add clip");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_NE(first, clip);
    EXPECT_EQ(clipOf(first).startBeats, 8.0);
    EXPECT_EQ(clipOf(second).startBeats, 0.0);
    EXPECT_NE(textOf(clipOf(first).notes[0].id), note);
    EXPECT_NE(clipOf(first).notes[0].id, clipOf(second).notes[0].id);
    EXPECT_TRUE(project->hasClipboard());

    project->copyClip(track, first);
    EXPECT_EQ(log.count("clipboardChanged"), 2);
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
    QFile(blocker).open(QIODevice::WriteOnly);
    EXPECT_FALSE(project->saveClipToFile(track, clip, blocker + "/a.virclip"));
    EXPECT_TRUE(project->problem());
    EXPECT_FALSE(project->message().isEmpty());

    ASSERT_TRUE(project->saveClipToFile(track, clip, path));
    EXPECT_EQ(project->message(), QString("Saved clip \"Hook\" to %1.").arg(path));
    EXPECT_FALSE(project->problem());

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
    EXPECT_EQ(project->pasteClipFromFile(track, path + ".none", 0.0), "");
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->revision(), revision);
    EXPECT_EQ(project->pasteClipFromFile("nope", path, 0.0), "");
}

TEST_F(ProjectClipsTest, DrumPatternIsFourBarsOfFiftyTwoNotes) {
    const QString drums = project->addTrack();
    project->renameTrack(drums, "My DRUMS");
    project->addEmptyClip(drums, 2.0, 4.0);
    project->addPattern(drums);
    EXPECT_EQ(project->undoText(), "Add pattern");
    EXPECT_EQ(project->message(), "Added a 4-bar drum beat. Press Render to hear it.");
    EXPECT_FALSE(project->problem());
    EXPECT_EQ(trackOf(drums).instrumentPatch, "Modular Drums");
    const model::Clip& pattern = trackOf(drums).clips.back();
    EXPECT_EQ(pattern.name, "Pattern");
    EXPECT_EQ(pattern.startBeats, 6.0);
    EXPECT_EQ(pattern.lengthBeats, 16.0);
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
    EXPECT_EQ(pattern.notes[51].pitch, 46);
    EXPECT_EQ(pattern.notes[51].startBeats, 15.5);
    EXPECT_EQ(pattern.notes[50].pitch, 42);
    project->undo();
    EXPECT_EQ(trackOf(drums).instrumentPatch, "");
    EXPECT_EQ(trackOf(drums).clips.size(), 1u);
    project->redo();
    project->addPattern(drums);
    EXPECT_EQ(trackOf(drums).clips.back().startBeats, 22.0);
}

TEST_F(ProjectClipsTest, BassAndLeadPatternsClimbFromTheirBase) {
    const QString bass = project->addTrack();
    project->renameTrack(bass, "Synth Bass");
    project->addPattern(bass);
    EXPECT_EQ(project->message(), "Added a 4-bar pattern. Press Render to hear it.");
    EXPECT_EQ(trackOf(bass).instrumentPatch, "Modular Bass");
    const model::Clip& line = trackOf(bass).clips.back();
    ASSERT_EQ(line.notes.size(), 32u);
    EXPECT_EQ(line.startBeats, 0.0);
    const int steps[] = {0, 3, 7, 10, 12, 10, 7, 3};
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(line.notes[i].pitch, 36 + steps[i % 8]) << i;
        EXPECT_EQ(line.notes[i].velocity, i % 4 == 0 ? 115 : 90) << i;
        EXPECT_EQ(line.notes[i].startBeats, i * 0.5) << i;
        EXPECT_EQ(line.notes[i].lengthBeats, 0.45) << i;
    }
    // A lead on a track that has an instrument keeps the instrument.
    rewrite([&](model::Project& doc) { doc.tracks.front().instrumentPatch = "Glass Bell"; });
    project->addPattern(track);
    EXPECT_EQ(trackOf(track).instrumentPatch, "Glass Bell");
    EXPECT_EQ(trackOf(track).clips.back().notes.front().pitch, 60);

    const QString audio = project->addAudioTrack();
    const int revision = project->revision();
    project->addPattern(audio);
    project->addPattern("nope");
    EXPECT_EQ(project->revision(), revision);
}

} // namespace
} // namespace vireon::app
