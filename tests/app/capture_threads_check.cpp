// The capture thread against the GUI thread's drain, monitoring switches,
// starts, stops and device switches, and the output thread reading the
// monitor ring. CI runs it under ThreadSanitizer.
#include "app/audio_controller.h"

#include "tests/support/controller_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace vireon::app {
namespace {

using vireon::testing::ControllerFixture;

constexpr std::size_t kBlock = 256;

// Pushes blocks filled with their own number until told to stop; counts the
// blocks a capture stream took. It keeps at most half a ring of samples ahead
// of what the test has taken out (`taken`), as a real device at its own pace
// keeps ahead of the 30 ms drain: the ring never fills, however late the
// drain runs on a loaded machine, so every sample must arrive.
class Microphone {
public:
    explicit Microphone(vireon::testing::FakeAudioBackend& backend)
        : thread_([this, &backend] {
              float number = 0.0f;
              while (!stop_.load()) {
                  if (delivered_.load() * kBlock - taken_.load() + kBlock > kAhead) {
                      std::this_thread::yield();
                      continue;
                  }
                  if (backend.pushCapture(std::vector<float>(kBlock, number))) {
                      delivered_.fetch_add(1);
                      number += 1.0f;
                  }
              }
          }) {}
    ~Microphone() { finish(); }
    std::size_t finish() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        return delivered_.load();
    }
    void taken(std::size_t samples) { taken_.fetch_add(samples); }

private:
    static constexpr std::size_t kAhead = AudioController::CaptureRing::kCapacity / 2;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> delivered_{0};
    std::atomic<std::size_t> taken_{0};
    std::thread thread_;
};

// The drain timer's work: moves what the recording captured so far into `take`.
void drain_into(AudioController& audio, Microphone& microphone, std::vector<float>& take) {
    audio.drainCapture();
    const std::vector<float> drained = audio.takeRecordedSamples();
    take.insert(take.end(), drained.begin(), drained.end());
    microphone.taken(drained.size());
}

// Ends the recording and moves the rest of it into `take`.
void stop_into(AudioController& audio, Microphone& microphone, std::vector<float>& take) {
    std::vector<float> rest;
    audio.stopInputCapture(&rest);
    take.insert(take.end(), rest.begin(), rest.end());
    microphone.taken(rest.size());
}

void pause_briefly() {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Whole blocks in rising order: nothing torn, nothing reordered.
void expect_whole_blocks(const std::vector<float>& samples) {
    ASSERT_EQ(samples.size() % kBlock, 0u);
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        for (std::size_t i = 1; i < kBlock; ++i) ASSERT_EQ(samples[at + i], samples[at]);
        if (at > 0) {
            ASSERT_LT(samples[at - kBlock], samples[at]);
        }
    }
}

class CaptureThreadsTest : public ::testing::Test, protected ControllerFixture {};

TEST_F(CaptureThreadsTest, TakesMonitoringAndTheOutputRunSideBySide) {
    ASSERT_TRUE(audio->ensureOutputRunning());
    std::atomic<bool> rendering{true};
    std::thread output([&] {
        while (rendering.load()) backend->renderBlocks(1);
    });
    std::size_t taken = 0;
    std::uint64_t dropped = 0;
    {
        Microphone microphone(*backend);
        for (int take = 0; take < 6; ++take) {
            ASSERT_TRUE(audio->startInputCapture());
            std::vector<float> samples;
            for (int step = 0; step < 25; ++step) {
                if (step % 5 == 0) audio->setMonitor(!audio->monitorOn());
                drain_into(*audio, microphone, samples);
                pause_briefly();
            }
            stop_into(*audio, microphone, samples);
            expect_whole_blocks(samples);
            taken += samples.size();
            dropped += audio->droppedCaptureSamples();
            // Pitch listening between takes uses the same callback.
            ASSERT_TRUE(audio->startPitchListen());
            pause_briefly();
            audio->stopPitchListen();
            const QList<double> pitch = audio->takePitchSamples();
            microphone.taken(static_cast<std::size_t>(pitch.size()));
            taken += static_cast<std::size_t>(pitch.size());
            dropped += audio->droppedCaptureSamples();
        }
        EXPECT_EQ(dropped, 0u);
        EXPECT_EQ(taken, microphone.finish() * kBlock);
    }
    rendering.store(false);
    output.join();
}

TEST_F(CaptureThreadsTest, DeviceSwitchesKeepOneTakeWhole) {
    backend->inputs.push_back({"in-2", "USB Microphone", false});
    audio->refreshDevices();
    Microphone microphone(*backend);
    ASSERT_TRUE(audio->startInputCapture());
    std::vector<float> samples;
    for (int step = 0; step < 200; ++step) {
        if (step % 20 == 0) audio->selectInputDevice(step % 40 == 0 ? "in-2" : "in-1");
        drain_into(*audio, microphone, samples);
        pause_briefly();
    }
    ASSERT_TRUE(audio->inputRecording());
    stop_into(*audio, microphone, samples);
    const std::size_t delivered = microphone.finish();
    expect_whole_blocks(samples);
    EXPECT_EQ(audio->droppedCaptureSamples(), 0u);
    EXPECT_EQ(samples.size(), delivered * kBlock);
}

} // namespace
} // namespace vireon::app
