/*
 * Drives the sung-note and chord controller through a fake audio backend and a project controller.
 * Samples arrive through the microphone path or directly by feedSamples and gather in one take; a
 * worker reads the take into notes, so the tests call finishTracking before they look at notes()
 * or expect a commit to write. Commits and chords are checked by the clip's stored notes, the undo
 * depth and the message in the returned map. Chord naming and key finding need no take.
 */
#include "app/audio_controller.h"
#include "app/cantora_controller.h"
#include "tests/app/creative_fixture.h"
#include "tests/support/signal_log.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::testing {
namespace {

using app::CantoraController;

class CantoraTest : public CreativeFixture {
protected:
    // Blocks fed without a microphone are laid out at this rate: 22050 samples are half a second.
    CantoraTest() : cantora(*audio, *instrument, *project, 44100) {}

    static QVariantList asList(const std::vector<float>& samples) {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(samples.size()));
        for (const float sample : samples) list.append(static_cast<double>(sample));
        return list;
    }
    // Sends samples through the microphone path: the capture thread, then the 30 ms drain.
    void sing(const std::vector<float>& samples) {
        // Each block is drained before the next is pushed, so no more than 4800 samples, 100 ms at
        // 48 kHz, wait at a time.
        for (std::size_t at = 0; at < samples.size(); at += 4800) {
            const std::size_t end = std::min(samples.size(), at + 4800);
            // False once listening has stopped and closed the microphone.
            if (!backend->pushCapture(std::vector<float>(
                    samples.begin() + static_cast<std::ptrdiff_t>(at),
                    samples.begin() + static_cast<std::ptrdiff_t>(end))))
                return;
            audio->drainCapture();
        }
    }
    std::vector<int> notePitches() const {
        std::vector<int> out;
        for (const QVariant& note : cantora.notes()) out.push_back(note.toMap().value("pitch").toInt());
        return out;
    }

    // Destroyed before the fixture's audio, instrument and project, which it was built on, since a
    // derived class's members go first.
    CantoraController cantora;
};

// ---- Voice to notes ----

TEST_F(CantoraTest, StartingTwiceOpensTheMicrophoneOnceAndKeepsTheTake) {
    SignalLog log(&cantora);
    ASSERT_TRUE(cantora.startListening());
    EXPECT_EQ(log.names(), (QStringList{"listeningChanged", "noteChanged", "notesChanged"}));
    EXPECT_EQ(cantora.livePitch(), -1);
    cantora.feedSamples(asList(std::vector<float>(300, 0.0f)));
    // A second start reports success without reopening or resetting: the 300 samples fed before it
    // are still in the take.
    EXPECT_TRUE(cantora.startListening());
    EXPECT_EQ(backend->openCaptureCalls, 1);
    EXPECT_EQ(cantora.takeSize(), 300u);
    EXPECT_FALSE(cantora.stopListening()) << "record is off: no notes";
    EXPECT_FALSE(cantora.stopListening()) << "not listening any more";
}

TEST_F(CantoraTest, AMicrophoneThatCannotOpenChangesNothing) {
    backend->inputs.clear();
    SignalLog log(&cantora);
    EXPECT_FALSE(cantora.startListening());
    EXPECT_FALSE(cantora.listening());
    EXPECT_TRUE(log.names().isEmpty());
}

TEST_F(CantoraTest, ASungLineAt48kHzBecomesItsPitchesAndBeats) {
    // The capture stream runs at the device's rate; the take must be read at it.
    bridge->setValue("audio.sample_rate", "48000");
    // At 120 BPM a beat lasts 0.5 s, or 24000 samples at 48 kHz. Read at 44100 instead, the first
    // note would start at beat 1.09 and miss the tolerance below.
    project->setTempo(120.0);
    cantora.setRecord(true);
    ASSERT_TRUE(cantora.startListening());
    EXPECT_EQ(backend->openedCaptureSettings().sampleRate, 48000.0);
    // A4 from 0.5 s to 1 s, C5 from 1 s to 2 s: beats 1..2 and 2..4 at 120 BPM.
    sing(sungLine({{69, 24000, 48000}, {72, 48000, 96000}}, 48000, 110000));
    // The line ends with 14000 samples of silence, which leave the last sung pitch standing.
    EXPECT_EQ(cantora.livePitch(), 72);
    EXPECT_TRUE(cantora.stopListening());
    // stopListening only hands the take over; without this wait notes() could still be empty.
    cantora.finishTracking();
    ASSERT_EQ(notePitches(), (std::vector<int>{69, 72}));
    const QVariantMap first = cantora.notes().at(0).toMap();
    const QVariantMap second = cantora.notes().at(1).toMap();
    EXPECT_NEAR(first.value("startBeats").toDouble(), 1.0, 0.06);
    EXPECT_NEAR(first.value("lengthBeats").toDouble(), 1.0, 0.1);
    EXPECT_NEAR(second.value("startBeats").toDouble(), 2.0, 0.06);
    EXPECT_NEAR(second.value("lengthBeats").toDouble(), 2.0, 0.1);
}

TEST_F(CantoraTest, SamplesAreCountedInBeatsAtTheProjectTempo) {
    project->setTempo(120.0);
    // Half a second of silence, then half a second of E4: beat 1 to beat 2 at 120 BPM.
    cantora.feedSamples(asList(sungLine({{64, 22050, 44100}}, 44100, 50000)));
    const Scene scene = midiClip({});
    // A commit does not wait for the worker: it refuses until the take has been read, which
    // finishTracking below brings about.
    const QVariantMap result = cantora.commitToClip(scene.track, scene.clip, "", 0);
    EXPECT_FALSE(result.value("ok").toBool()) << "the take is still being read";
    cantora.finishTracking();
    ASSERT_EQ(notePitches(), (std::vector<int>{64}));
    const QVariantMap note = cantora.notes().front().toMap();
    // The tracker works in 20 ms steps of 40 ms frames.
    EXPECT_NEAR(note.value("startBeats").toDouble(), 1.0, 0.05);
    EXPECT_NEAR(note.value("lengthBeats").toDouble(), 1.0, 0.1);
}

TEST_F(CantoraTest, ShortBlocksWhileListeningOnlyGrowTheTake) {
    bridge->setValue("audio.sample_rate", "44100");
    ASSERT_TRUE(cantora.startListening());
    const std::vector<float> voice = sungLine({{69, 0, 14000}}, 44100, 14000);
    // 63 whole blocks fit into 14000 samples (63 x 219 = 13797); the 203 left over are not fed
    // here.
    for (std::size_t at = 0; at + 219 <= voice.size(); at += 219)
        cantora.feedSamples(asList({voice.begin() + static_cast<std::ptrdiff_t>(at),
                                    voice.begin() + static_cast<std::ptrdiff_t>(at + 219)}));
    EXPECT_EQ(cantora.livePitch(), -1);
    EXPECT_EQ(cantora.takeSize(), 63u * 219u);
    // One block of 220 samples sets the pitch that 63 blocks of 219 left at -1, so the limit is
    // checked from both sides.
    cantora.feedSamples(asList({voice.end() - 220, voice.end()}));
    EXPECT_EQ(cantora.livePitch(), 69);
}

TEST_F(CantoraTest, ABlockFedWhileIdleIsAlwaysLookedAt) {
    const std::vector<float> voice = sungLine({{62, 0, 13230}}, 44100, 13230);
    cantora.feedSamples(asList(voice));
    EXPECT_EQ(cantora.livePitch(), 62);
    SignalLog log(&cantora);
    cantora.feedSamples(asList(std::vector<float>(13230, 0.0f)));
    EXPECT_EQ(cantora.livePitch(), 62) << "silence keeps the last pitch";
    EXPECT_EQ(log.count("noteChanged"), 0);
}

TEST_F(CantoraTest, ATakeIsCappedAndListeningStopsWithAMessage) {
    bridge->setValue("audio.sample_rate", "48000");
    // One second at 48 kHz is 48000 samples, ten of sing's blocks. The 72000 samples below make
    // 15, and sing returns early once the closed microphone refuses a block.
    cantora.setTakeLimitSeconds(1);
    ASSERT_TRUE(cantora.startListening());
    sing(std::vector<float>(72000, 0.0f));
    EXPECT_FALSE(cantora.listening());
    EXPECT_FALSE(backend->captureOpen());
    EXPECT_EQ(cantora.takeSize(), 48000u);
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->message(), "Listening stopped: a take is at most 1 seconds long.");
}

TEST_F(CantoraTest, CommitWritesTheTakeAsOneUndoStepSnappedToTheKey) {
    project->setTempo(120.0);
    // D# (63), then an F shorter than a quarter beat, written a quarter beat long.
    cantora.feedSamples(asList(sungLine({{63, 0, 22050}, {65, 30000, 33750}}, 44100, 40000)));
    const Scene scene = midiClip({});
    EXPECT_FALSE(cantora.commitToClip(scene.track, scene.clip, "major", 2).value("ok").toBool())
        << "the take is read on the worker first";
    cantora.finishTracking();
    ASSERT_EQ(cantora.notes().size(), 2);
    // The F lasts 3750 samples, 85 ms or 0.17 beats. This makes sure it really is short, or the
    // 0.25 checked below would prove nothing.
    ASSERT_LT(cantora.notes().at(1).toMap().value("lengthBeats").toDouble(), 0.25);
    // Empties the displayed notes but not the take, from which the commit below still writes both.
    cantora.clearNotes();
    // undoDepth undoes everything and redoes it, so the project is back as it was before the
    // commit.
    const int before = undoDepth();

    QVariantMap result = cantora.commitToClip(scene.track, scene.clip, "major", 2);
    EXPECT_TRUE(result.value("ok").toBool());
    EXPECT_EQ(result.value("message").toString(),
              "wrote 2 sung notes into the clip, snapped to the key");
    EXPECT_EQ(undoDepth(), before + 1);
    EXPECT_EQ(project->undoText(), "Write sung notes");
    const std::vector<NoteRow> rows = notesOf(scene.track, scene.clip);
    ASSERT_EQ(rows.size(), 2u);
    // Root 2 with major is D major: D# (63) lies one semitone from both D (62) and E (64), and the
    // lower one wins.
    EXPECT_EQ(rows[0].pitch, 62);
    EXPECT_EQ(rows[0].velocity, 100);
    EXPECT_EQ(rows[1].pitch, 64); // F -> E in D major, the lower neighbour first
    EXPECT_DOUBLE_EQ(rows[1].length, 0.25);

    // An unknown scale is no refusal: both notes are still written, and the message drops the part
    // about the key.
    result = cantora.commitToClip(scene.track, scene.clip, "no-such-scale", 0);
    EXPECT_EQ(result.value("message").toString(), "wrote 2 sung notes into the clip");
    EXPECT_EQ(pitchesOf(scene).size(), 4u) << "committing again writes the notes again";
    // Takes back the second commit alone, both notes at once.
    project->undo();
    EXPECT_EQ(pitchesOf(scene).size(), 2u);
}

TEST_F(CantoraTest, CommitRefusalsSayWhy) {
    // The take is empty here too, yet the answer is about the clip: the target is asked for before
    // the take.
    QVariantMap result = cantora.commitToClip("", "x", "", 0);
    EXPECT_FALSE(result.value("ok").toBool());
    EXPECT_EQ(result.value("message").toString(), "pick a MIDI clip to record the notes into first");
    const Scene scene = midiClip({});
    result = cantora.commitToClip(scene.track, scene.clip, "", 0);
    EXPECT_EQ(result.value("message").toString(),
              QString::fromUtf8("nothing was sung yet — press Listen and sing first"));

    cantora.feedSamples(asList(sungLine({{60, 0, 22050}}, 44100, 22050)));
    cantora.finishTracking();
    const int before = undoDepth();
    // One id is valid in each pair, so the track and the clip on it both have to be looked up.
    for (const auto& [track, clip] :
         {std::pair{scene.track, QString("no-such-clip")}, {QString("no-such-track"), scene.clip}}) {
        result = cantora.commitToClip(track, clip, "", 0);
        EXPECT_FALSE(result.value("ok").toBool()) << "nothing was written";
        EXPECT_EQ(result.value("message").toString(), "that clip is not on that track any more");
    }
    EXPECT_EQ(undoDepth(), before);
}

// ---- Chords ----

TEST_F(CantoraTest, ChordsAreNamedFromPitches) {
    const auto named = [&](const QVariantList& pitches) {
        return cantora.chordFromPitches(pitches).value("name").toString();
    };
    EXPECT_EQ(named({}), "C major");
    EXPECT_EQ(named({60, 64, 67}), "C major");
    // G, B, D and F: 55 % 12 is 7, the root, and F lies 10 semitones above it, the minor seventh.
    const QVariantMap g7 = cantora.chordFromPitches({55, 59, 62, 65});
    EXPECT_EQ(g7.value("root").toInt(), 7);
    EXPECT_EQ(g7.value("quality").toString(), "dominant7");
    EXPECT_EQ(g7.value("name").toString(), "G dominant7");
}

TEST_F(CantoraTest, ExplanationsAndSuggestionsNeedAKnownScale) {
    EXPECT_EQ(cantora.explainChord(0, "major", 0, ""),
              (QVariantMap{{"ok", false}, {"message", "Pick a key and scale first."}}));
    EXPECT_TRUE(cantora.nextChords(0, "", 0, "major").isEmpty());
    // 19 % 12 is 7, the fifth degree of C major, hence the dominant function.
    const QVariantMap e = cantora.explainChord(19, "major", 0, "major"); // 19 folds to G
    EXPECT_TRUE(e.value("ok").toBool());
    EXPECT_FALSE(e.contains("message"));
    EXPECT_EQ(e.value("function").toString(), "dominant");
    const QVariantList next = cantora.nextChords(0, "major", 0, "major");
    ASSERT_FALSE(next.isEmpty());
    EXPECT_LE(next.size(), 3);
    for (const QVariant& entry : next)
        for (const char* key : {"root", "quality", "name", "degree", "function", "notes", "explanation"})
            EXPECT_TRUE(entry.toMap().contains(key)) << key;
}

// One expected chord. The pitch shares an array of doubles with start and length and is cast back
// to int for the comparison.
struct ChordCase {
    const char* voicing;
    int inversion;
    const char* name;
    std::vector<std::array<double, 3>> notes; // pitch, start, length
};

// A chord of several notes is one notice of change, as it is one undo step.
TEST_F(CantoraTest, AChordIsOneNoticeOfChange) {
    const Scene scene = midiClip({});
    const int revision = project->revision();
    // Attached after the scene is built, since adding the track and clip changes the project too.
    SignalLog log(project.get());
    ASSERT_TRUE(
        cantora
            .addChordToClip(scene.track, scene.clip, 0, "major7", 0.0, 4.0, 60, "arpup", 0, false)
            .value("ok")
            .toBool());
    EXPECT_EQ(notesOf(scene.track, scene.clip).size(), 4u);
    EXPECT_EQ(log.count("projectChanged"), 1);
    EXPECT_EQ(project->revision(), revision + 1);
}

// The notes and names themselves are the chord feature's
// (tests/app/project/chord_voicing_test.cpp); here they reach the clip.
TEST_F(CantoraTest, AChordIsWrittenAsOneUndoStepAndNamed) {
    // The strum starts each further note 0.125 beats later and shortens it by as much, so all end
    // at beat 4. Inversion 1 moves C from 60 up to 72, leaving E lowest, hence C/E.
    const std::vector<ChordCase> cases = {
        {"strum", 0, "C major", {{60, 0, 4}, {64, 0.125, 3.875}, {67, 0.25, 3.75}}},
        {"block", 1, "C/E", {{64, 0, 4}, {67, 0, 4}, {72, 0, 4}}},
    };
    for (const ChordCase& c : cases) {
        const Scene scene = midiClip({});
        const int before = undoDepth();
        const QVariantMap result =
            cantora.addChordToClip(scene.track, scene.clip, 0, "major", 0.0, 4.0, 60, c.voicing,
                                   c.inversion, false);
        EXPECT_TRUE(result.value("ok").toBool());
        EXPECT_EQ(result.value("message").toString(), QString("wrote %1 into the clip").arg(c.name))
            << c.voicing << " " << c.inversion;
        EXPECT_EQ(undoDepth(), before + 1) << "one chord, one undo step";
        const std::vector<NoteRow> rows = notesOf(scene.track, scene.clip);
        ASSERT_EQ(rows.size(), c.notes.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].pitch, static_cast<int>(c.notes[i][0])) << c.voicing << " " << i;
            EXPECT_NEAR(rows[i].start, c.notes[i][1], 1e-9) << c.voicing << " " << i;
            EXPECT_NEAR(rows[i].length, c.notes[i][2], 1e-9) << c.voicing << " " << i;
            EXPECT_EQ(rows[i].velocity, 100);
        }
    }
    EXPECT_EQ(project->undoText(), "Write chord");
}

TEST_F(CantoraTest, AChordWithNowhereToGoIsRefused) {
    const Scene scene = midiClip({});
    // Every note above 127: nothing written, and the answer says so.
    const int before = undoDepth();
    // Base 120 is a C, so B major starts at 120 + 11 = 131, with D# at 135 and F# at 138; MIDI
    // pitches end at 127.
    QVariantMap result =
        cantora.addChordToClip(scene.track, scene.clip, 11, "major", 0, 4, 120, "block", 0, false);
    EXPECT_FALSE(result.value("ok").toBool());
    EXPECT_EQ(result.value("message").toString(), "no note of B major fits into the clip");
    EXPECT_EQ(undoDepth(), before);

    result = cantora.addChordToClip("", scene.clip, 0, "major", 0, 4, 60, "block", 0, false);
    EXPECT_EQ(result.value("message").toString(), "pick a MIDI clip to write the chord into first");
    result = cantora.addChordToClip(scene.track, "no-such-clip", 0, "major", 0, 4, 60, "block", 0,
                                    false);
    EXPECT_FALSE(result.value("ok").toBool());
    EXPECT_EQ(result.value("message").toString(), "that clip is not on that track any more");
}

// ---- Keys of clips ----

// The key reaches the card under the names it reads.
TEST_F(CantoraTest, KeyOfAClip) {
    // C, E and G also lie in F major and G major, so a full count of 3 does not settle the root;
    // the answer has to be C.
    const Scene scene = midiClip({{60, 0}, {64, 1}, {67, 2}});
    // Whole maps are compared, so a renamed, missing or extra key fails as well as a wrong value.
    EXPECT_EQ(cantora.keyOfClip(scene.track, scene.clip),
              (QVariantMap{{"ok", true},
                           {"message", QString()},
                           {"scaleId", "major"},
                           {"root", 0},
                           {"inScale", 3},
                           {"total", 3},
                           {"name", "C Major (Ionian)"}}));
    EXPECT_EQ(cantora.keyOfClip(scene.track, "nope"),
              (QVariantMap{{"ok", false}, {"message", "pick a clip first"}}));
}

} // namespace
} // namespace vireon::testing
