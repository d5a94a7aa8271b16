/*
 * Follows the output side of AudioController with a fake backend and a clock that the tests move
 * by hand. Closing an idle output, ending the test tone, retrying a lost device and publishing
 * statistics all happen in onStatsTick, so a test advances the clock and then ticks to make
 * anything time-based happen. Plays, tone switches and setting changes act at once, without a
 * tick. The outcome is read from the backend's state and open count, the status sentence, the
 * signals and the log.
 */
#include "app/audio_controller.h"
#include "engine/dsp/true_peak_limiter.h"

#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using core::LogLevel;
using engine::BackendState;
using vireon::testing::ControllerFixture;
using vireon::testing::SignalLog;

// The status once the last reconnect try has failed; it is compared word for word.
const QString kGivenUp = "The sound card was disconnected. Pick a device and press Play test tone "
                         "to reconnect.";

// The schedule's times are tested in tests/app/audio/; these follow the
// controller acting on them.
class AudioControllerTest : public ::testing::Test, protected ControllerFixture {
protected:
    // Moves the clock on and runs one housekeeping tick.
    void tickAfter(std::int64_t ms) {
        // The clock moves first so that the tick sees the new time. However large the jump, there
        // is just one tick, so two deadlines that depend on each other need two calls. A step of 0
        // only lets the controller look at the backend.
        clock.advance(ms);
        audio->onStatsTick();
    }
    // Asks the backend rather than the controller, so a status sentence alone cannot make a test
    // pass.
    bool running() const { return backend->state() == BackendState::Running; }
};

TEST_F(AudioControllerTest, ConstructionListsDevicesAndOpensNothing) {
    EXPECT_EQ(backend->openCalls, 0);
    EXPECT_EQ(audio->status(), "Stopped");
    EXPECT_FALSE(audio->problem());
    EXPECT_EQ(audio->driverName(), "fake");
    ASSERT_EQ(audio->devices().size(), 2);
    const QVariantMap first = audio->devices().at(0).toMap();
    EXPECT_EQ(first.value("id").toString(), "out-1");
    EXPECT_EQ(first.value("name").toString(), "Speakers");
    EXPECT_TRUE(first.value("isDefault").toBool());
    EXPECT_EQ(audio->inputDevices().size(), 1);
    // Two minutes is past the idle limit, and a tick on an output that was never opened must
    // neither open it nor fail.
    tickAfter(120000);
    EXPECT_EQ(backend->openCalls, 0);
}

TEST_F(AudioControllerTest, OpensWithTheStoredSettingsAndReportsIt) {
    bridge->setValue("audio.buffer_size", "256");
    bridge->setValue("audio.sample_rate", "44100");
    bridge->setValue("audio.output_device", "out-2");
    EXPECT_EQ(backend->openCalls, 0); // settings changes open nothing while closed
    // Attached after the settings were stored, so only signals from the opening are recorded.
    SignalLog signals_(audio.get());
    ASSERT_TRUE(audio->ensureOutputRunning());
    EXPECT_EQ(backend->openedSettings().deviceId, "out-2");
    EXPECT_EQ(backend->openedSettings().blockFrames, 256);
    EXPECT_EQ(backend->openedSettings().sampleRate, 44100.0);
    EXPECT_EQ(backend->openedSettings().channels, 2);
    EXPECT_EQ(audio->status(), "Sound card open");
    // The order counts: listeners to streamStarted already find the new status in place.
    EXPECT_EQ(signals_.names(), (QStringList{"statusChanged", "streamStarted"}));
    EXPECT_EQ(messages(LogLevel::Info, "audio"),
              std::vector<std::string>{"output started (fake, 256 samples at 44100 Hz)"});
}

TEST_F(AudioControllerTest, FailedOpenIsAProblemWithTheEnginesReason) {
    backend->failNextOpen("no such device");
    EXPECT_FALSE(audio->ensureOutputRunning());
    EXPECT_EQ(audio->status(), "Could not start audio: no such device");
    EXPECT_TRUE(audio->problem());
    // The log keeps the bare reason; only the status puts a sentence in front of it.
    EXPECT_EQ(messages(LogLevel::Error, "audio"), std::vector<std::string>{"no such device"});
}

TEST_F(AudioControllerTest, IdleStreamCloses) {
    ASSERT_TRUE(audio->ensureOutputRunning());
    // Half the limit. The tick itself is not activity, so the second half reaches the full 60000
    // ms and closes the output.
    tickAfter(30000);
    EXPECT_TRUE(running());
    tickAfter(30000);
    EXPECT_FALSE(running());
    EXPECT_EQ(audio->status(), "Stopped");
    EXPECT_EQ(messages(LogLevel::Info, "audio").back(),
              "the instrument was idle for a minute: closing the sound card");
}

TEST_F(AudioControllerTest, PlayingTransportKeepsTheStreamOpen) {
    transport->play();
    ASSERT_TRUE(running());
    // Three minutes in 40 ms steps, three times the idle limit. The transport ticks on each step
    // and housekeeping runs on every sixth, which gives the idle rule many chances to close the
    // stream wrongly.
    for (int ms = 40; ms <= 180000; ms += 40) {
        clock.advance(40);
        transport->onClockTick();
        if (ms % 240 == 0) audio->onStatsTick();
    }
    EXPECT_TRUE(running());
    EXPECT_TRUE(transport->playing());
    transport->stop();
    // The minute starts over once playback has stopped.
    tickAfter(60000);
    EXPECT_FALSE(running());
}

TEST_F(AudioControllerTest, TestToneEndsByItselfAndTheStreamClosesAfterIt) {
    audio->setTestTone(true);
    ASSERT_TRUE(running());
    EXPECT_TRUE(audio->testToneOn());
    EXPECT_EQ(audio->status(), "Playing the test tone");
    // This tick ends the tone but leaves the output open. The close has its own deadline 300 ms
    // later and needs a tick of its own.
    tickAfter(15000);
    EXPECT_FALSE(audio->testToneOn());
    EXPECT_TRUE(running());
    tickAfter(300);
    EXPECT_FALSE(running());
    EXPECT_EQ(audio->status(), "Stopped");
}

TEST_F(AudioControllerTest, PlayWithin300msAfterTheToneKeepsTheStream) {
    audio->setTestTone(true);
    tickAfter(15000);
    ASSERT_FALSE(audio->testToneOn());
    clock.advance(100);
    ASSERT_TRUE(audio->ensureOutputRunning());
    // 1100 ms after the tone ended, far past the 300. The single open call proves that the stream
    // was kept, not closed and opened again.
    tickAfter(1000);
    EXPECT_TRUE(running());
    EXPECT_EQ(backend->openCalls, 1);
}

TEST_F(AudioControllerTest, ToneNeverClosesForIdleness) {
    ASSERT_TRUE(audio->ensureOutputRunning());
    tickAfter(50000);
    audio->setTestTone(true);
    // 50000 + 12000 = 62000 ms since the output opened, but only 12000 into the tone, which would
    // end by itself at 15000.
    tickAfter(12000); // past the idle deadline of the earlier activity
    EXPECT_TRUE(running());
    EXPECT_TRUE(audio->testToneOn());
}

TEST_F(AudioControllerTest, SettingChangeReopensARunningStreamKeepingTheTone) {
    audio->setTestTone(true);
    ASSERT_EQ(backend->openCalls, 1);
    // A changed buffer size needs a new stream, so a running output is reopened at once, whereas a
    // closed one just picks the value up at its next opening.
    bridge->setValue("audio.buffer_size", "1024");
    EXPECT_EQ(backend->openCalls, 2);
    EXPECT_EQ(backend->openedSettings().blockFrames, 1024);
    EXPECT_TRUE(audio->testToneOn());
    EXPECT_TRUE(running());
}

TEST_F(AudioControllerTest, ReconnectsOnItsScheduleThenGivesUp) {
    ASSERT_TRUE(audio->ensureOutputRunning());
    backend->setState(BackendState::Disconnected);
    // One failure for each of the five tries; with fewer, a later try would succeed and the
    // controller would not give up.
    for (int i = 0; i < 5; ++i) backend->failNextOpen("device gone");
    // The clock stands still: this tick only notices the loss and starts the schedule.
    tickAfter(0);
    EXPECT_EQ(messages(LogLevel::Warn, "audio"),
              std::vector<std::string>{"the output device disconnected; will try to reconnect"});
    // Counted after the loss was noticed, so each step below must add exactly one open.
    int opens = backend->openCalls;
    for (std::int64_t delay : {400, 1600, 3200, 6400, 12800}) {
        SCOPED_TRACE(delay);
        tickAfter(delay);
        EXPECT_EQ(backend->openCalls, ++opens);
    }
    EXPECT_EQ(audio->status(), kGivenUp);
    EXPECT_TRUE(audio->problem());
    EXPECT_EQ(messages(LogLevel::Warn, "audio").back(),
              "the output device disconnected and did not come back");
    tickAfter(60000);
    EXPECT_EQ(backend->openCalls, opens); // the failed stream is not a new loss
}

TEST_F(AudioControllerTest, ReconnectSucceedsWhenTheDeviceComesBack) {
    ASSERT_TRUE(audio->ensureOutputRunning());
    backend->setState(BackendState::Disconnected);
    // Only the first try fails, so the second one, 1600 ms after it, finds the device again.
    backend->failNextOpen("device gone");
    tickAfter(0);
    tickAfter(400);
    EXPECT_EQ(audio->status(), "Could not start audio: device gone");
    tickAfter(1600);
    EXPECT_TRUE(running());
    EXPECT_EQ(audio->status(), "Sound card open");
    // Success has to clear the flag that the failed try set, or the old error would stay on show.
    EXPECT_FALSE(audio->problem());
    EXPECT_EQ(messages(LogLevel::Info, "audio").back(), "reconnected to the output device");
}

TEST_F(AudioControllerTest, PlayDuringAReconnectWaitTriesAtOnce) {
    ASSERT_TRUE(audio->ensureOutputRunning());
    backend->setState(BackendState::Disconnected);
    tickAfter(0);
    const int opens = backend->openCalls;
    EXPECT_TRUE(audio->ensureOutputRunning()); // the lost stream is not running: reopened
    EXPECT_EQ(backend->openCalls, opens + 1);
    // Well past the 400 ms at which the first scheduled try was due; the successful play cancelled
    // it.
    tickAfter(10000);
    EXPECT_EQ(backend->openCalls, opens + 1); // no further attempt
}

TEST_F(AudioControllerTest, StatisticsArePublishedOnlyWhenChanged) {
    ASSERT_TRUE(audio->ensureOutputRunning());
    SignalLog signals_(audio.get());
    tickAfter(250);
    EXPECT_EQ(audio->actualFormat(), "512 samples at 48000 Hz");
    // The block and the song's safety limiter's look-ahead.
    vireon::engine::dsp::TruePeakLimiter limiter;
    // Same channel count and rate as the open stream, so the look-ahead matches the one being
    // reported.
    limiter.prepare(2, 48000.0);
    // 48 samples pass per millisecond at 48000 Hz, so the block alone is 512 / 48 = 10.67 ms and
    // the limiter's look-ahead comes on top.
    EXPECT_NEAR(audio->latencyMs(), (512 + limiter.latency()) / 48.0, 0.001);
    EXPECT_TRUE(audio->engineRunning());
    tickAfter(250);
    // Two ticks but one signal, because the second found the same figures.
    EXPECT_EQ(signals_.count("statsChanged"), 1);
    engine::BackendStats stats = backend->stats();
    stats.overruns.store(3);
    // Load is a fraction, so 0.25 is shown as 25 percent. Both changed figures go out together in
    // one signal.
    stats.load.store(0.25);
    backend->setStats(stats);
    tickAfter(250);
    EXPECT_EQ(audio->dropouts(), 3);
    EXPECT_DOUBLE_EQ(audio->cpuPercent(), 25.0);
    EXPECT_EQ(signals_.count("statsChanged"), 2);
}

TEST_F(AudioControllerTest, SelectingTheSystemDefaultStoresTheEmptyId) {
    // Starts from a named device, so that choosing the default is a real change.
    bridge->setValue("audio.output_device", "out-2");
    SignalLog signals_(audio.get());
    audio->selectDevice("");
    EXPECT_EQ(audio->selectedDeviceId(), "");
    EXPECT_GE(signals_.count("selectionChanged"), 1);
    const std::vector<std::string> steps = core::testing::step_texts(logger);
    // The step spells out the default, because an empty id would leave a blank in the trail.
    EXPECT_NE(std::find(steps.begin(), steps.end(), "selected output device (system default)"),
              steps.end());
}

} // namespace
} // namespace vireon::app
