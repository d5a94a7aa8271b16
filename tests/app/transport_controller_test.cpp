/*
 * Drives one transport controller through its setters, play, pause, stop and clock ticks, and
 * checks what it shows, what it signals and what it hands to the engine. The fixture supplies the
 * controller, an audio backend that renders only when a test asks, a settable clock and the
 * settings bridge. Most play tests follow one path: play, move the engine's frame position, then
 * tick or pause so that the controller picks that position up. Beats and frames are converted at
 * 24000 frames a beat, which holds only while the tempo is 120 BPM at 48 kHz.
 */
#include "app/transport_controller.h"

#include "tests/support/controller_fixture.h"
#include "tests/support/qml_values.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using core::LogLevel;
using engine::BackendState;
using vireon::testing::ControllerFixture;
using vireon::testing::SignalLog;

using vireon::testing::kInf;
using vireon::testing::kNaN;

class TransportTest : public ::testing::Test, protected ControllerFixture {
protected:
    engine::AudioEngine& engine() { return audio->engine(); }
    // Puts the engine's playhead at a beat of the running stream (120 BPM, 48 kHz).
    // As if the engine had played up to `beats` since the last Play.
    void playheadAt(double beats) {
        backend->renderBlocks(1);
        // Stored after the rendered block, so the block's own advance cannot shift it. Beat 5.5
        // becomes frame 132000.
        engine().position.store(static_cast<std::int64_t>(std::llround(beats * 24000.0)));
    }
    // The song's time the engine was handed last.
    const engine::TransportSnapshot& handed() { return *engine().transport(); }
    // Only valid at 120 BPM, so tests that change the tempo must not compare frames through it.
    static double beatsOf(std::int64_t frame) { return static_cast<double>(frame) / 24000.0; }
};

TEST_F(TransportTest, TextForBeats) {
    // Bar, beat and sixteenth all count from 1, with four beats to a bar. 5.5 is one bar plus 1.5
    // beats: bar 2, beat 2, third sixteenth. 15.99 is cut down to 4.4.4, not rounded up to the
    // next bar.
    const struct {
        double beats;
        const char* text;
    } cases[] = {{0.0, "1.1.1"}, {5.5, "2.2.3"}, {15.99, "4.4.4"}, {16.0, "5.1.1"}, {8.0, "3.1.1"}};
    for (const auto& c : cases) EXPECT_EQ(transport->textForBeats(c.beats), c.text) << c.beats;
}

TEST_F(TransportTest, BeatsFromBarBeat) {
    // Parts left out count as 1, so "2.3" is 4 + 2 = 6 beats, and spaces around the text are
    // accepted. -1 marks text that is no position: a part below 1, a beat or sixteenth above 4, an
    // empty part, or a fourth part. The expected values are whole quarters, which a double holds
    // exactly, so plain equality works.
    const struct {
        const char* text;
        double beats;
    } cases[] = {{"3", 8.0},      {"2.3", 6.0},  {"1.1.4", 0.75}, {" 2.1.1 ", 4.0},
                 {"0.1.1", -1.0}, {"1.5", -1.0}, {"1..2", -1.0},  {"2.1.1.1", -1.0},
                 {"", -1.0},      {"x", -1.0},   {"1.1.5", -1.0}, {"1.0", -1.0}};
    for (const auto& c : cases)
        EXPECT_EQ(transport->beatsFromBarBeat(c.text), c.beats) << '"' << c.text << '"';
}

TEST_F(TransportTest, SetTempoRoundsToATenthAndClamps) {
    ASSERT_EQ(transport->tempo(), 120.0);
    SignalLog signals_(transport.get());
    // Both values round to 120.0, the tempo already set, so neither call may signal.
    transport->setTempo(120.04);
    transport->setTempo(119.96);
    EXPECT_EQ(transport->tempo(), 120.0);
    EXPECT_TRUE(signals_.names().isEmpty());
    // The order matters for the signal count: 120 goes to 20, 300, 98.3 and back to 20, so each
    // case is a real change. 98.25 lies exactly between two tenths and goes up.
    const struct {
        double in;
        double out;
    } cases[] = {{5.0, 20.0}, {1000.0, 300.0}, {98.25, 98.3}, {-98.25, 20.0}};
    for (const auto& c : cases) {
        transport->setTempo(c.in);
        EXPECT_EQ(transport->tempo(), c.out) << c.in;
    }
    EXPECT_EQ(signals_.count("tempoChanged"), 4);
    // setTempo never writes the settings.
    EXPECT_EQ(bridge->value("transport.tempo").toDouble(), 120.0);
}

TEST_F(TransportTest, NonFiniteTempoIsIgnored) {
    SignalLog signals_(transport.get());
    // Infinity is dropped, not clamped to 300 or 20, and a nudge by such a value must not reach
    // the tempo through the sum either.
    for (double bad : {kNaN, kInf, -kInf}) {
        transport->setTempo(bad);
        transport->nudgeTempo(bad);
    }
    EXPECT_EQ(transport->tempo(), 120.0);
    EXPECT_TRUE(signals_.names().isEmpty());
}

TEST_F(TransportTest, NudgeWritesTheSettingEvenWithoutChange) {
    // The setting and the tempo are made to differ first, so that the write by a nudge of zero
    // shows: 100 turns into 110 although no signal is sent.
    bridge->setValue("transport.tempo", 100.0);
    transport->setTempo(110.0);
    SignalLog signals_(transport.get());
    transport->nudgeTempo(0.0);
    EXPECT_EQ(signals_.count("tempoChanged"), 0);
    EXPECT_EQ(bridge->value("transport.tempo").toDouble(), 110.0);
    transport->nudgeTempo(0.5);
    EXPECT_EQ(transport->tempo(), 110.5);
    EXPECT_EQ(bridge->value("transport.tempo").toDouble(), 110.5);
}

TEST_F(TransportTest, TapTempo) {
    transport->setTempo(90.0);
    // Taps 500 ms apart give 60000 / 500 = 120 BPM. Starting from 90 makes the change visible, and
    // tapping stores the tempo in the settings, unlike setTempo.
    for (std::int64_t ms : {0, 500, 1000, 1500}) transport->tapAt(ms);
    EXPECT_EQ(transport->tempo(), 120.0);
    EXPECT_EQ(bridge->value("transport.tempo").toDouble(), 120.0);
    transport->tapAt(4000); // more than two seconds later: a new series
    EXPECT_EQ(transport->tempo(), 120.0);
    transport->tapAt(4000); // same millisecond: interval 0, nothing
    EXPECT_EQ(transport->tempo(), 120.0);

    transport->setTempo(90.0);
    // Begins six seconds after the last tap, so the earlier taps do not count. Six intervals of
    // 400 ms give 60000 / 400 = 150 BPM.
    for (int i = 0; i < 7; ++i) transport->tapAt(10000 + i * 400);
    EXPECT_EQ(transport->tempo(), 150.0);
}

TEST_F(TransportTest, TapUsesTheInjectedClock) {
    // Two taps are enough for a tempo: 600 ms apart is 100 BPM.
    clock.set(1000);
    transport->tap();
    clock.advance(600);
    transport->tap();
    EXPECT_EQ(transport->tempo(), 100.0);
}

TEST_F(TransportTest, LoopRange) {
    SignalLog signals_(transport.get());
    // A negative start is moved to 0 while the end stays at 1, and setting a range also switches
    // the loop on.
    transport->setLoopRange(-2.0, 1.0);
    EXPECT_TRUE(transport->loopEnabled());
    EXPECT_EQ(transport->loopStart(), 0.0);
    EXPECT_EQ(transport->loopEnd(), 1.0);
    EXPECT_TRUE(handed().loopEnabled);
    EXPECT_EQ(beatsOf(handed().loopEndFrame), 1.0);
    // An empty range is stretched at its end to the shortest loop, a quarter of a beat.
    transport->setLoopRange(4.0, 4.0);
    EXPECT_EQ(transport->loopStart(), 4.0);
    EXPECT_EQ(transport->loopEnd(), 4.25);
    EXPECT_EQ(transport->property("minLoopLength").toDouble(), 0.25)
        << "the views keep typed loops as long as the clamp does";
    transport->setLoopRange(4.0, 4.25); // unchanged, still signalled
    EXPECT_EQ(signals_.count("loopChanged"), 3);

    transport->setLoopRange(kNaN, 3.0); // a not-a-number start reads as 0
    EXPECT_EQ(transport->loopStart(), 0.0);
    EXPECT_EQ(transport->loopEnd(), 3.0);
    signals_.clear();
    // An end that is not finite, or an infinite start, drops the whole call: the range stays 0 to
    // 3 and nothing is signalled. Only a not-a-number start is replaced.
    transport->setLoopRange(1.0, kNaN);
    transport->setLoopRange(1.0, kInf);
    transport->setLoopRange(kInf, 2.0);
    EXPECT_EQ(transport->loopStart(), 0.0);
    EXPECT_EQ(transport->loopEnd(), 3.0);
    EXPECT_EQ(signals_.count("loopChanged"), 0);
}

TEST_F(TransportTest, LoopSwitchSignalsOnlyChanges) {
    SignalLog signals_(transport.get());
    transport->setLoopEnabled(true);
    transport->setLoopEnabled(true);
    EXPECT_EQ(signals_.count("loopChanged"), 1);
    EXPECT_TRUE(handed().loopEnabled);
    // With no range set, the loop ends at beat 16, four bars in.
    EXPECT_EQ(beatsOf(handed().loopEndFrame), 16.0);
    transport->setLoopEnabled(false);
    EXPECT_FALSE(handed().loopEnabled);
}

TEST_F(TransportTest, StartBeatFollowsTheTextWhileStopped) {
    transport->setStartBeat(-3.0);
    EXPECT_EQ(transport->startBeat(), 0.0);
    transport->setStartBeat(8.0);
    EXPECT_EQ(transport->positionText(), "3.1.1");
    SignalLog signals_(transport.get());
    // Values that are not finite leave the start at 8, whereas a negative one is moved to 0.
    transport->setStartBeat(kNaN);
    transport->setStartBeat(kInf);
    EXPECT_EQ(transport->startBeat(), 8.0);
    EXPECT_TRUE(signals_.names().isEmpty());
}

TEST_F(TransportTest, AboutToPlayComesBeforeTheEnginePlays) {
    SignalLog signals_(transport.get());
    // Starts as true, so the check below also fails if the slot is never called.
    bool enginePlayingInSlot = true;
    QObject::connect(transport.get(), &TransportController::aboutToPlay,
                     [&] { enginePlayingInSlot = engine().playing.load(); });
    transport->play();
    ASSERT_TRUE(transport->playing());
    EXPECT_FALSE(enginePlayingInSlot);
    EXPECT_TRUE(engine().playing.load());
    EXPECT_EQ(signals_.indexOf("aboutToPlay"), 0);
    EXPECT_LT(signals_.indexOf("aboutToPlay"), signals_.indexOf("playingChanged"));
}

TEST_F(TransportTest, PlayWithoutASoundCardChangesNothing) {
    // The failure comes up inside play(), and not even aboutToPlay may be sent for it.
    backend->failNextOpen("no device");
    SignalLog signals_(transport.get());
    transport->play();
    EXPECT_FALSE(transport->playing());
    EXPECT_TRUE(signals_.names().isEmpty());
    EXPECT_EQ(audio->status(), "Could not start audio: no device");
}

TEST_F(TransportTest, PlayheadFollowsTheRenderedSamples) {
    transport->setStartBeat(4.0);
    transport->play();
    // 51200 / 24000 is about 2.133 beats, so the playhead lands near 6.133: bar 2, beat 3, first
    // sixteenth. That quotient has no exact double, hence the tolerance below.
    backend->renderBlocks(100); // 51200 samples at 48 kHz and 120 BPM
    transport->onClockTick();
    EXPECT_NEAR(transport->positionBeats(), 4.0 + 51200.0 / 24000.0, 1e-9);
    EXPECT_EQ(transport->positionText(), "2.3.1");
    EXPECT_EQ(transport->beat(), 3);
}

TEST_F(TransportTest, PauseThenPlayResumesThere) {
    transport->play();
    playheadAt(5.5);
    // No tick comes between the move and the pause, so pause() itself has to fetch the engine's
    // position.
    transport->pause();
    EXPECT_FALSE(transport->playing());
    EXPECT_FALSE(engine().playing.load());
    EXPECT_EQ(transport->positionBeats(), 5.5);
    EXPECT_EQ(transport->positionText(), "2.2.3");
    transport->play();
    EXPECT_EQ(beatsOf(handed().startFrame), 5.5);
    // Playing again while playing starts from the start beat.
    transport->play();
    EXPECT_EQ(beatsOf(handed().startFrame), 0.0);
}

// A start picked while paused (a ruler click) wins over the paused place,
// also when it is the start beat already in use.
TEST_F(TransportTest, StartPickedWhilePausedIsWherePlayStarts) {
    struct Case {
        double startBefore, picked;
        const char* counter;
    };
    // The first and third cases pick the start beat already in use, so setStartBeat must drop the
    // paused place even when its value does not change.
    for (const Case c : {Case{0.0, 0.0, "1.1.1"}, Case{0.0, 2.0, "1.3.1"}, Case{8.0, 8.0, "3.1.1"},
                         Case{8.0, 1.0, "1.2.1"}}) {
        SCOPED_TRACE(c.picked);
        // The previous case ends while playing, so each one begins from a stop.
        transport->stop();
        transport->setStartBeat(c.startBefore);
        transport->play();
        // Beat 17 is none of the starts or picks, so resuming at the paused place by mistake would
        // show.
        playheadAt(17.0);
        transport->pause();
        transport->setStartBeat(c.picked);
        EXPECT_EQ(transport->positionText(), c.counter);
        EXPECT_EQ(transport->resumeBeat(), c.picked);
        transport->play();
        EXPECT_EQ(beatsOf(handed().startFrame), c.picked);
    }
}

TEST_F(TransportTest, StopAfterPlayingShowsTheStartBeat) {
    transport->setStartBeat(8.0);
    transport->play();
    playheadAt(13.0);
    // The tick brings beat 13 into the controller, so the stop has a position and a beat to reset
    // and both signals are due.
    transport->onClockTick();
    SignalLog signals_(transport.get());
    transport->stop();
    EXPECT_FALSE(engine().playing.load());
    // A stopped transport reports position 0 and beat 0, while the text shows the start beat
    // instead: 8 beats is 3.1.1.
    EXPECT_EQ(transport->positionBeats(), 0.0);
    EXPECT_EQ(transport->beat(), 0);
    EXPECT_EQ(transport->positionText(), "3.1.1");
    EXPECT_EQ(signals_.names(),
              (QStringList{"playingChanged", "positionChanged", "beatChanged", "beatsChanged"}));
    SignalLog again(transport.get());
    transport->stop();
    EXPECT_TRUE(again.names().isEmpty());
}

TEST_F(TransportTest, StopWhilePausedGoesBackToTheStartBeat) {
    transport->setStartBeat(2.0);
    transport->play();
    playheadAt(5.5);
    transport->pause();
    // Stopping forgets the paused 5.5, so the next play starts at beat 2.
    transport->stop();
    EXPECT_EQ(transport->positionText(), "1.3.1");
    EXPECT_EQ(transport->positionBeats(), 0.0);
    EXPECT_EQ(transport->beat(), 0);
    transport->play();
    EXPECT_EQ(beatsOf(handed().startFrame), 2.0);
}

TEST_F(TransportTest, LostBackendStopsTheTransportWithOneWarning) {
    transport->play();
    ASSERT_TRUE(transport->playing());
    backend->setState(BackendState::Disconnected);
    // The controller learns of the loss on a tick. The second tick below must add no message,
    // since the whole list of warnings is compared.
    transport->onClockTick();
    EXPECT_FALSE(transport->playing());
    EXPECT_FALSE(engine().playing.load());
    transport->onClockTick();
    EXPECT_EQ(messages(LogLevel::Warn, "transport"),
              std::vector<std::string>{
                  "the sound card stopped while the clock was running: stopping the clock"});
}

TEST_F(TransportTest, MetronomeIsStored) {
    SignalLog signals_(transport.get());
    transport->setMetronome(true);
    // The repeated call must not signal again.
    transport->setMetronome(true);
    EXPECT_TRUE(engine().metronome.load());
    EXPECT_TRUE(bridge->value("transport.metronome").toBool());
    EXPECT_EQ(signals_.count("metronomeChanged"), 1);
}

TEST_F(TransportTest, TempoAndMetronomeComeFromTheSettings) {
    bridge->setValue("transport.tempo", 97.5);
    bridge->setValue("transport.metronome", true);
    // A second controller is built after the settings are written, because the values under test
    // are those it reads when constructed.
    TransportController other(audio.get(), &logger, bridge.get());
    EXPECT_EQ(other.tempo(), 97.5);
    EXPECT_TRUE(other.metronome());
}

} // namespace
} // namespace vireon::app
