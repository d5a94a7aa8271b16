/*
 * Covers the microphone side of AudioController with a fake backend. Samples pushed into the
 * backend wait in a ring buffer until drainCapture or a stop moves them on, either to the take
 * that stopInputCapture hands over or to the list that takePitchSamples empties. Recording and
 * pitch listening share one capture stream, so whichever starts first keeps the other out. The
 * tests push known values and compare them exactly, which exposes lost, repeated or reordered
 * samples.
 */
#include "app/audio_controller.h"

#include "tests/support/controller_fixture.h"
#include "tests/support/signal_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using core::LogLevel;
using vireon::testing::ControllerFixture;
using vireon::testing::SignalLog;

// A run of distinct values, so order and loss both show.
std::vector<float> ramp(std::size_t count, float from) {
    std::vector<float> samples(count);
    // Floats hold whole numbers exactly up to 2^24, so neighbouring samples stay distinct for any
    // run that ends below that.
    for (std::size_t i = 0; i < count; ++i) samples[i] = from + static_cast<float>(i);
    return samples;
}

// The first vector is a copy, so the caller's own samples stay unchanged and can be compared again
// later.
std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AudioCaptureTest : public ::testing::Test, protected ControllerFixture {
protected:
    // The refresh has to follow the push, so that the controller's device list includes the new
    // input.
    void addSecondInput() {
        backend->inputs.push_back({"in-2", "USB Microphone", false});
        audio->refreshDevices();
    }
};

TEST_F(AudioCaptureTest, StartOpensAMonoStreamFromTheSettingsOnce) {
    bridge->setValue("audio.input_device", "in-1");
    bridge->setValue("audio.sample_rate", "44100");
    bridge->setValue("audio.buffer_size", "256");
    SignalLog signals_(audio.get());
    EXPECT_TRUE(audio->startInputCapture());
    // Starting while already recording succeeds but does nothing more: one open, one signal and
    // one log line in total.
    EXPECT_TRUE(audio->startInputCapture());
    EXPECT_EQ(backend->openCaptureCalls, 1);
    const engine::StreamSettings opened = backend->openedCaptureSettings();
    EXPECT_EQ(opened.deviceId, "in-1");
    EXPECT_EQ(opened.sampleRate, 44100.0);
    EXPECT_EQ(opened.blockFrames, 256);
    EXPECT_EQ(opened.channels, 1);
    EXPECT_FALSE(opened.exclusive);
    EXPECT_TRUE(audio->inputRecording());
    EXPECT_EQ(signals_.count("inputRecordingChanged"), 1);
    EXPECT_EQ(messages(LogLevel::Info, "audio"),
              std::vector<std::string>{"microphone recording started"});
    EXPECT_EQ(backend->openCalls, 0); // the output stays closed
}

TEST_F(AudioCaptureTest, FailedOpenShowsTheReasonOrNoMicrophone) {
    struct Case {
        bool withError;
        QString status;
    };
    // Whether the caller passes an error string decides the wording: without one the status says
    // only that there is no microphone, with one it carries the detailed reason.
    const Case cases[] = {
        {false, "Could not record: no microphone"},
        {true, "Could not record: could not open the microphone: no input device"},
    };
    backend->inputs.clear();
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(audio->startInputCapture(c.withError ? &error : nullptr));
        EXPECT_EQ(audio->status(), c.status);
        EXPECT_TRUE(audio->problem());
        EXPECT_FALSE(audio->inputRecording());
        EXPECT_FALSE(backend->captureOpen());
    }
    // A failed start must not leave a line claiming that recording started.
    EXPECT_TRUE(messages(LogLevel::Info, "audio").empty());
}

TEST_F(AudioCaptureTest, SamplesArriveInOrderAndStopHandsThemOver) {
    ASSERT_TRUE(audio->startInputCapture());
    const std::vector<float> first = ramp(512, 0.0f);
    const std::vector<float> second = ramp(300, 1000.0f);
    ASSERT_TRUE(backend->pushCapture(first));
    audio->drainCapture();
    ASSERT_TRUE(backend->pushCapture(second)); // left for the stop to drain
    SignalLog signals_(audio.get());
    // The 42 must be gone afterwards: a stop replaces the target's contents instead of appending
    // to them.
    std::vector<float> taken{42.0f};
    EXPECT_TRUE(audio->stopInputCapture(&taken));
    EXPECT_EQ(taken, joined(first, second));
    EXPECT_FALSE(audio->inputRecording());
    EXPECT_FALSE(backend->captureOpen());
    // The stop's last drain is announced, so a take on the disk gets its end.
    EXPECT_EQ(signals_.names(), (QStringList{"recordedSamplesReady", "inputRecordingChanged"}));
    EXPECT_EQ(messages(LogLevel::Info, "audio").back(), "microphone recording stopped");

    // A second stop has nothing to end.
    EXPECT_FALSE(audio->stopInputCapture(&taken));
    // A stop with nothing to end leaves the target untouched, so a caller keeps the take it
    // already has.
    EXPECT_EQ(taken, joined(first, second));
}

TEST_F(AudioCaptureTest, StopWithoutATargetStillEndsAndTellsWhetherAnythingCame) {
    ASSERT_TRUE(audio->startInputCapture());
    // The result tells whether samples came: none here gives false, while the 64 pushed below give
    // true although there is no target to receive them.
    EXPECT_FALSE(audio->stopInputCapture(nullptr)); // nothing captured
    ASSERT_TRUE(audio->startInputCapture());
    ASSERT_TRUE(backend->pushCapture(ramp(64, 1.0f)));
    EXPECT_TRUE(audio->stopInputCapture(nullptr));
    EXPECT_FALSE(audio->inputRecording());
    // The buffer was emptied: a new take starts from nothing.
    ASSERT_TRUE(audio->startInputCapture());
    std::vector<float> taken;
    // False shows that the 64 samples of the previous take were discarded by the stop without a
    // target, not carried over into this one.
    EXPECT_FALSE(audio->stopInputCapture(&taken));
    EXPECT_TRUE(taken.empty());
}

TEST_F(AudioCaptureTest, TenSecondsDrainedOnTheTimerArriveWhole) {
    ASSERT_TRUE(audio->startInputCapture());
    // A 1 kHz sine at 48 kHz in 512-frame blocks, drained every third block
    // (about every 30 ms).
    std::vector<float> sine(480000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    // 480000 / 512 = 937.5, which makes 938 blocks. Draining every third one covers 936 of them,
    // so the last two, 512 + 256 = 768 samples, are left for the stop.
    int blocks = 0;
    for (std::size_t at = 0; at < sine.size(); at += 512) {
        // Keeps the last block inside the vector: it starts at 479744 and has only 256 samples.
        const std::size_t end = std::min(sine.size(), at + 512);
        ASSERT_TRUE(backend->pushCapture(
            std::vector<float>(sine.begin() + static_cast<std::ptrdiff_t>(at),
                               sine.begin() + static_cast<std::ptrdiff_t>(end))));
        if (++blocks % 3 == 0) audio->drainCapture();
    }
    std::vector<float> taken;
    ASSERT_TRUE(audio->stopInputCapture(&taken));
    // Exact equality means that the samples pass through without resampling, scaling or rounding.
    EXPECT_EQ(taken, sine);
    EXPECT_EQ(audio->droppedCaptureSamples(), 0u);
    EXPECT_TRUE(messages(LogLevel::Warn, "audio").empty());
}

TEST_F(AudioCaptureTest, AFullRingDropsAreCountedAndReportedAtStop) {
    ASSERT_TRUE(audio->startInputCapture());
    const std::size_t capacity = AudioController::CaptureRing::kCapacity;
    // No drain may come between these two pushes, since it would free space. The ring has 8 places
    // left when 108 samples arrive, so 8 fit and 100 are dropped.
    ASSERT_TRUE(backend->pushCapture(ramp(capacity - 8, 0.0f)));
    // The push still reports success when samples are dropped, so the counter is what reveals the
    // loss.
    ASSERT_TRUE(backend->pushCapture(ramp(108, 0.0f)));
    EXPECT_EQ(audio->droppedCaptureSamples(), 100u);
    std::vector<float> taken;
    EXPECT_TRUE(audio->stopInputCapture(&taken));
    // The take is exactly one full ring: what was already stored survives and only the overflow is
    // lost.
    EXPECT_EQ(taken.size(), capacity);
    EXPECT_EQ(messages(LogLevel::Warn, "audio"),
              std::vector<std::string>{
                  "microphone recording lost 100 sample(s): the capture buffer was full"});
    // The next take counts afresh.
    ASSERT_TRUE(audio->startInputCapture());
    EXPECT_EQ(audio->droppedCaptureSamples(), 0u);
}

TEST_F(AudioCaptureTest, MonitoringIsHeardOnlyWhileARecordingRuns) {
    // Monitoring is heard through the output, so without a running output there would be no block
    // to measure.
    ASSERT_TRUE(audio->ensureOutputRunning());
    const std::vector<float> voice(512, 0.25f);
    // Renders one output block and returns its largest absolute sample. Each call moves the output
    // on by a block, so it uses up monitor samples as well as measuring them.
    auto heard = [&] {
        backend->renderBlocks(1);
        float peak = 0.0f;
        for (float s : backend->lastBlock) peak = std::max(peak, std::fabs(s));
        return peak;
    };

    SignalLog signals_(audio.get());
    audio->setMonitor(true);
    audio->setMonitor(true); // no change, no signal
    EXPECT_TRUE(audio->monitorOn());
    EXPECT_EQ(signals_.count("monitorChanged"), 1);
    EXPECT_FLOAT_EQ(heard(), 0.0f); // armed, but nothing records

    ASSERT_TRUE(audio->startInputCapture());
    ASSERT_TRUE(backend->pushCapture(voice));
    EXPECT_FLOAT_EQ(heard(), 0.125f); // at gain 0.5
    std::vector<float> taken;
    ASSERT_TRUE(audio->stopInputCapture(&taken));
    EXPECT_EQ(taken, voice); // monitoring takes nothing from the take
    ASSERT_TRUE(audio->startInputCapture());
    // Not rendered before the stop, so the silence that follows shows that leftover monitor
    // samples are not played late.
    ASSERT_TRUE(backend->pushCapture(voice));
    ASSERT_TRUE(audio->stopInputCapture(nullptr));
    EXPECT_FLOAT_EQ(heard(), 0.0f); // stopping silences it

    audio->setMonitor(false);
    EXPECT_FALSE(audio->monitorOn());
    ASSERT_TRUE(audio->startInputCapture());
    ASSERT_TRUE(backend->pushCapture(voice));
    // The other half of the condition: a recording runs and samples arrive, but monitoring is off.
    EXPECT_FLOAT_EQ(heard(), 0.0f);
    const std::vector<std::string> info = messages(LogLevel::Info, "audio");
    // Entry 0 is the output start. Entries 2 to 5 are two recordings starting and stopping, which
    // puts the switch-off at 6; the repeated setMonitor(true) added no entry of its own.
    EXPECT_EQ(info[1], "live input monitoring armed");
    EXPECT_EQ(info[6], "live input monitoring off");
}

TEST_F(AudioCaptureTest, PitchListeningDeliversOnStopThenEmpties) {
    SignalLog signals_(audio.get());
    ASSERT_TRUE(audio->startPitchListen());
    EXPECT_TRUE(audio->startPitchListen());
    EXPECT_EQ(backend->openCaptureCalls, 1);
    ASSERT_TRUE(backend->pushCapture({0.5f, -0.25f}));
    audio->drainCapture();
    audio->drainCapture(); // nothing new: no second signal
    EXPECT_EQ(signals_.count("pitchSamplesReady"), 1);
    // Left undrained on purpose: the stop has to collect it and announce it before it reports that
    // listening has ended.
    ASSERT_TRUE(backend->pushCapture({0.125f}));
    EXPECT_TRUE(audio->stopPitchListen());
    EXPECT_EQ(signals_.count("pitchSamplesReady"), 2);
    EXPECT_EQ(signals_.names().back(), "pitchListeningChanged");
    EXPECT_FALSE(audio->pitchListening());
    // The samples can still be taken after the stop. The values are exact in binary, so turning
    // float into double leaves them equal.
    EXPECT_EQ(audio->takePitchSamples(), (QList<double>{0.5, -0.25, 0.125}));
    EXPECT_TRUE(audio->takePitchSamples().isEmpty());
    EXPECT_FALSE(audio->stopPitchListen());
    EXPECT_EQ(messages(LogLevel::Info, "audio"),
              (std::vector<std::string>{"pitch listening started (Cantora voice-to-MIDI)",
                                        "pitch listening stopped (Cantora voice-to-MIDI)"}));
}

TEST_F(AudioCaptureTest, FailedListenShowsItsOwnSentence) {
    // Makes only the next open fail, while a microphone is still listed. Clearing the inputs below
    // covers the other way a start can fail.
    backend->failNextCapture("could not start the microphone");
    std::string error;
    EXPECT_FALSE(audio->startPitchListen(&error));
    EXPECT_EQ(audio->status(), "Could not listen: could not start the microphone");
    EXPECT_TRUE(audio->problem());
    EXPECT_FALSE(audio->pitchListening());
    backend->inputs.clear();
    EXPECT_FALSE(audio->startPitchListen());
    EXPECT_EQ(audio->status(), "Could not listen: no microphone");
}

// Both share one stream: the second start would cut off the first.
TEST_F(AudioCaptureTest, TheSecondUserOfTheMicrophoneIsRefusedWithAReason) {
    ASSERT_TRUE(audio->startPitchListen());
    std::string error;
    EXPECT_FALSE(audio->startInputCapture(&error));
    EXPECT_EQ(error, "pitch listening is using the microphone");
    EXPECT_EQ(audio->status(), "Could not record: pitch listening is using the microphone");
    EXPECT_TRUE(audio->problem());
    EXPECT_FALSE(audio->inputRecording());
    // The refusal comes before the backend is asked to open anything, so the running listener is
    // not disturbed and still receives the sample pushed next.
    EXPECT_EQ(backend->openCaptureCalls, 1);
    ASSERT_TRUE(backend->pushCapture({0.5f}));
    EXPECT_TRUE(audio->stopPitchListen());
    EXPECT_EQ(audio->takePitchSamples(), QList<double>{0.5});

    // The same conflict with the roles swapped. It can start only because the listener has
    // released the stream.
    ASSERT_TRUE(audio->startInputCapture());
    EXPECT_FALSE(audio->startPitchListen(&error));
    EXPECT_EQ(error, "a recording is using the microphone");
    EXPECT_EQ(audio->status(), "Could not listen: a recording is using the microphone");
    EXPECT_TRUE(backend->captureOpen());
    ASSERT_TRUE(backend->pushCapture({0.25f}));
    std::vector<float> taken;
    EXPECT_TRUE(audio->stopInputCapture(&taken));
    // The refused listener neither closed the recording's stream nor took any of its samples.
    EXPECT_EQ(taken, std::vector<float>{0.25f});
}

TEST_F(AudioCaptureTest, ADeviceSwitchMidTakeKeepsItAndAppends) {
    addSecondInput();
    ASSERT_TRUE(audio->startInputCapture());
    const std::vector<float> before = ramp(700, 0.0f);
    const std::vector<float> after = ramp(500, 5000.0f);
    // Not drained before the switch, so the controller itself has to rescue these samples from the
    // old stream.
    ASSERT_TRUE(backend->pushCapture(before));
    SignalLog signals_(audio.get());
    audio->selectInputDevice("in-2");
    EXPECT_EQ(backend->openedCaptureSettings().deviceId, "in-2");
    EXPECT_TRUE(audio->inputRecording());
    // To the user this is one recording: the change of stream underneath must not show up as a
    // stop and a start.
    EXPECT_EQ(signals_.count("inputRecordingChanged"), 0);
    EXPECT_EQ(signals_.names().back(), "selectionChanged");
    ASSERT_TRUE(backend->pushCapture(after));
    std::vector<float> taken;
    EXPECT_TRUE(audio->stopInputCapture(&taken));
    EXPECT_EQ(taken, joined(before, after));
    // Entry 0 is the original start, so the continuation gets a line of its own instead of a
    // second start line.
    EXPECT_EQ(messages(LogLevel::Info, "audio")[1],
              "microphone recording continues on input device in-2");
}

TEST_F(AudioCaptureTest, AFailedDeviceSwitchEndsTheStreamButKeepsTheTake) {
    addSecondInput();
    ASSERT_TRUE(audio->startInputCapture());
    const std::vector<float> before = ramp(700, 0.0f);
    ASSERT_TRUE(backend->pushCapture(before));
    // Set after the first open, so it hits the reopening on the new device.
    backend->failNextCapture("could not start the microphone");
    audio->selectInputDevice("in-2");
    EXPECT_FALSE(audio->inputRecording());
    EXPECT_FALSE(backend->captureOpen());
    EXPECT_EQ(audio->status(), "Could not record: could not start the microphone");
    EXPECT_TRUE(audio->problem());
    std::vector<float> taken;
    // Recording has already ended, yet the take is still waiting and this call hands it over. That
    // works once; the next stop finds nothing and returns false.
    EXPECT_TRUE(audio->stopInputCapture(&taken));
    EXPECT_EQ(taken, before);
    EXPECT_FALSE(audio->stopInputCapture(&taken));
}

} // namespace
} // namespace vireon::app
