/*
 * Checks what one key press turns into under the playing modes: chords, inversions, strum,
 * humanize and scale lock. Each press is followed on two paths, the signals recorded in events and
 * the note events in the engine's ring, and both must tell the same story. Chord notes that have
 * to wait sit in strumJobs() with their delays, and the strum timer or a direct call of
 * strumStep() sounds them. Most tests call strumStep() themselves, so they don't depend on the
 * clock; the last one also lets the timer run. Reading the ring empties it, so each ringNotes()
 * check covers only what came since the one before.
 */
#include "tests/app/instrument_fixture.h"

#include <QElapsedTimer>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace vireon::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class InstrumentModes : public InstrumentFixture {};

// Key 0 plays pitch 60, so a major chord is 60, 64, 67; inversion 1 lifts the lowest note an
// octave and gives 64, 67, 72. On release the note that sounded first ends last, and
// pressedChanged comes before the notes on the way down but after them on the way up.
TEST_F(InstrumentModes, ChordsFollowQualityAndInversion) {
    struct Case {
        int inversion;
        QStringList on;
        QStringList off;
        std::vector<int> active;
    };
    for (const Case& c :
         {Case{0,
               {"pressedChanged", "noteOn 60 100", "noteOn 64 100", "noteOn 67 100"},
               {"noteOff 64", "noteOff 67", "noteOff 60", "pressedChanged"},
               {60, 64, 67}},
          Case{1,
               {"pressedChanged", "noteOn 64 100", "noteOn 67 100", "noteOn 72 100"},
               {"noteOff 67", "noteOff 72", "noteOff 64", "pressedChanged"},
               {64, 67, 72}}}) {
        instrument->setChordQuality("major");
        instrument->setChordInversion(c.inversion);
        events.clear();
        instrument->keyDown(0);
        EXPECT_EQ(events, c.on) << c.inversion;
        // pressedKeys() holds the key that was played, while activeNotes() holds the pitches it
        // led to.
        EXPECT_EQ(ints(instrument->pressedKeys()), std::vector<int>{0});
        EXPECT_EQ(ints(instrument->activeNotes()), c.active);
        events.clear();
        instrument->keyUp(0);
        EXPECT_EQ(events, c.off) << c.inversion;
    }
}

TEST_F(InstrumentModes, SettersNormaliseTheirValues) {
    instrument->setChordInversion(-2);
    EXPECT_EQ(instrument->chordInversion(), 0);
    SignalLog log(instrument.get());
    // The step is held between 6 and 60 ms, so 3 becomes 6 and 100 becomes 60. The last pair still
    // counts as a change because the value before it was 60.
    for (const auto& [given, stored] : {std::pair{3, 6}, std::pair{100, 60}, std::pair{25, 25}}) {
        instrument->setStrumStepMs(given);
        EXPECT_EQ(instrument->strumStepMs(), stored) << given;
    }
    EXPECT_EQ(log.count("strumStepMsChanged"), 3); // 6, 60, 25
    log.clear();
    instrument->setStrumStepMs(25);
    EXPECT_TRUE(log.names().isEmpty());
    // An unknown quality adds no chord notes, so the key plays its own pitch alone.
    instrument->setChordQuality("no such chord");
    instrument->keyDown(0);
    EXPECT_EQ(ints(instrument->activeNotes()), std::vector<int>{60});
}

TEST_F(InstrumentModes, StrumSoundsOneNotePerStep) {
    instrument->setChordQuality("minor7");
    instrument->setStrum(true);
    instrument->keyDown(0);
    EXPECT_EQ(events, QStringList({"pressedChanged", "noteOn 60 100"}));
    EXPECT_THAT(ringNotes(), ElementsAre(On(60)));
    ASSERT_EQ(instrument->strumJobs().size(), 1u);
    // Each delay counts from the note before it, not from the key press: 63, 67 and 70 come 25, 50
    // and 75 ms after the press.
    EXPECT_EQ(instrument->strumJobs()[0].delaysMs, std::vector<int>({25, 25, 25}));
    EXPECT_TRUE(instrument->strumTimer().active());

    events.clear();
    // A step returns true when it had a note to sound, the last one included, and false once
    // nothing is waiting.
    EXPECT_TRUE(instrument->strumStep());
    EXPECT_TRUE(instrument->strumStep());
    EXPECT_EQ(events, QStringList({"noteOn 63 100", "noteOn 67 100"}));
    EXPECT_THAT(ringNotes(), ElementsAre(On(63), On(67)));

    // Released before the last step: 70 never sounds, the others end.
    events.clear();
    // Releasing the key also drops its waiting notes, which is why the timer stops and the next
    // step finds nothing to do.
    instrument->keyUp(0);
    EXPECT_FALSE(instrument->strumTimer().active());
    EXPECT_FALSE(instrument->strumStep());
    EXPECT_EQ(events, QStringList({"noteOff 63", "noteOff 67", "noteOff 60", "pressedChanged"}));
    EXPECT_THAT(ringNotes(), ElementsAre(Off(63), Off(67), Off(60)));
}

TEST_F(InstrumentModes, StrumStepsVisitEveryWaitingKey) {
    instrument->setChordQuality("major");
    instrument->setStrum(true);
    instrument->keyDown(0);
    instrument->keyDown(5);
    events.clear();
    EXPECT_TRUE(instrument->strumStep());
    // One step moves both keys on by a note: key 0 goes from 60 to 64 and key 5 from 65 to 69.
    EXPECT_EQ(events, QStringList({"noteOn 64 100", "noteOn 69 100"}));
    EXPECT_TRUE(instrument->strumStep());
    EXPECT_EQ(instrument->strumJobs().size(), 0u);
    EXPECT_FALSE(instrument->strumTimer().active());
    // The list is not in sounding order: the first notes of both keys come first, then the added
    // chord notes key by key.
    EXPECT_EQ(ints(instrument->activeNotes()), std::vector<int>({60, 65, 64, 67, 69, 72}));
    instrument->setStrum(false);
}

TEST_F(InstrumentModes, HumanizeVariesVelocityAndSoundsAtOnce) {
    instrument->setHumanizeLive(true);
    for (int key = 0; key < 12; ++key) {
        events.clear();
        instrument->keyDown(key);
        // The velocity is read from the second event, after pressedChanged, so the count must be
        // right before indexing.
        ASSERT_EQ(events.size(), 2) << key;
        // Field 2 of a text such as "noteOn 60 97" is the velocity, which may lie up to 6 either
        // side of 100.
        const int velocity = events[1].section(' ', 2).toInt();
        EXPECT_GE(velocity, 94);
        EXPECT_LE(velocity, 106);
        instrument->keyUp(key);
    }
    EXPECT_TRUE(instrument->strumJobs().empty());
}

// Humanize must not cancel strum: its small delay comes on top of the step.
TEST_F(InstrumentModes, HumanizedChordNotesWaitTheirDelay) {
    instrument->setChordQuality("major");
    instrument->setHumanizeLive(true);
    instrument->keyDown(0);
    ASSERT_EQ(instrument->strumJobs().size(), 1u);
    // Without strum the chord notes still wait 1 ms each, so they go through the same jobs and
    // timer as a strum.
    EXPECT_EQ(instrument->strumJobs()[0].delaysMs, std::vector<int>({1, 1}));
    EXPECT_EQ(instrument->strumTimer().interval(), std::chrono::milliseconds(1));
    instrument->keyUp(0);

    instrument->setStrum(true);
    instrument->setStrumStepMs(40);
    instrument->keyDown(0);
    ASSERT_EQ(instrument->strumJobs().size(), 1u);
    // The strum step and the humanize delay add up: 40 + 1 = 41 ms for each waiting note.
    EXPECT_EQ(instrument->strumJobs()[0].delaysMs, std::vector<int>({41, 41}));
    EXPECT_EQ(instrument->strumTimer().interval(), std::chrono::milliseconds(41));
    // The velocities of waiting notes are already chosen when the key goes down and keep to the
    // same range as notes sounded at once.
    for (int v : instrument->strumJobs()[0].velocities) {
        EXPECT_GE(v, 94);
        EXPECT_LE(v, 106);
    }
}

TEST_F(InstrumentModes, ScaleLockNormalisesAndMovesKeysNotPads) {
    struct Case {
        int root;
        QString scale;
        int storedRoot;
        QString storedScale;
    };
    // The root is wrapped into 0 to 11, so 14 becomes 2 and -1 becomes 11, and a scale name that
    // is not known is stored as empty.
    for (const Case& c : {Case{14, "major", 2, "major"}, Case{-1, "major", 11, "major"},
                          Case{0, "nonesuch", 0, ""}}) {
        instrument->setScaleLock(true, c.root, c.scale);
        EXPECT_TRUE(instrument->scaleLock());
        EXPECT_EQ(instrument->scaleLockRoot(), c.storedRoot) << c.root;
        EXPECT_EQ(instrument->scaleLockScale(), c.storedScale) << c.root;
    }
    instrument->keyDown(1); // an unknown scale lets 61 through
    EXPECT_THAT(ringNotes(), ElementsAre(On(61)));

    instrument->setScaleLock(true, 0, "major");
    // Empties the ring so that the check below sees only notes played under the new lock.
    ringNotes();
    instrument->keyDown(1);
    instrument->padDown(61);
    // In C major the key's 61 moves down to 60, while the pad keeps its own 61.
    EXPECT_THAT(ringNotes(), ElementsAre(On(60), On(61)));
    SignalLog log(instrument.get());
    // Root 12 wraps to 0, so nothing differs from the lock in force and no signal may be sent.
    instrument->setScaleLock(true, 12, "major"); // the same lock
    EXPECT_TRUE(log.names().isEmpty());
}

TEST_F(InstrumentModes, ChordsOffEndsNotesAndIsStored) {
    instrument->keyDown(0);
    events.clear();
    instrument->setChords(false);
    // The held key is ended by the switch itself, without a keyUp(), so no note is left sounding
    // when the voice count drops to 1.
    EXPECT_EQ(events, QStringList({"noteOff 60", "pressedChanged"}));
    EXPECT_TRUE(instrument->pressedKeys().isEmpty());
    EXPECT_FALSE(instrument->chords());
    EXPECT_EQ(instrument->host().voice_count(), 1);
    EXPECT_FALSE(bridge->value("instrument.chords").toBool());
    instrument->waitForInstall();
    EXPECT_TRUE(instrument->host().is_ready()); // installed again once built
}

// The strum timer is a precise timer, re-armed after each note with that note's
// wait. The steps are driven here one by one; then the timer plays a chord on
// its own, checked for order and for never running ahead of the step (a
// precise timer does not fire early; a loaded machine only makes it later).
TEST_F(InstrumentModes, StrumTimerKeepsItsCadence) {
    instrument->setChordQuality("minor7");
    instrument->setStrum(true);
    instrument->setStrumStepMs(30);
    const app::ScheduledTimer& timer = instrument->strumTimer();
    EXPECT_EQ(timer.precision(), app::TimerPrecision::precise);
    instrument->keyDown(0);
    // The first note, 60, sounded with keyDown(); these three are the ones left to the timer,
    // which stops after the last.
    for (const int pitch : {63, 67, 70}) {
        ASSERT_TRUE(timer.active()) << pitch;
        EXPECT_EQ(timer.interval(), std::chrono::milliseconds(30)) << pitch;
        events.clear();
        EXPECT_TRUE(instrument->strumStep());
        EXPECT_EQ(events, QStringList{QString("noteOn %1 100").arg(pitch)});
    }
    EXPECT_FALSE(timer.active());
    instrument->keyUp(0);

    QElapsedTimer clock;
    qint64 lastNoteMs = -1;
    // Overwritten by each note, so in the end it holds the time of the last one.
    QObject::connect(instrument.get(), &app::InstrumentController::noteOn,
                     [&] { lastNoteMs = clock.elapsed(); });
    events.clear();
    clock.start();
    instrument->keyDown(0);
    // Runs the event loop, which the timer needs in order to fire, until the chord is done or 10
    // seconds have passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timer.active(); }, 10000));
    EXPECT_EQ(events, QStringList({"pressedChanged", "noteOn 60 100", "noteOn 63 100",
                                   "noteOn 67 100", "noteOn 70 100"}));
    // Three waits of 30 ms lie between the first and the last note, so 70 may not sound before 90
    // ms; there is no upper bound.
    EXPECT_GE(lastNoteMs, 3 * 30);
}

} // namespace
} // namespace vireon::testing
