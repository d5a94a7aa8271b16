#pragma once

#include "engine/audio_backend.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vireon::testing {

// A scripted audio backend: the test sets the device lists, the stream state
// and the statistics, queues failures for the next opens, and runs the render
// callback on its own thread with renderBlocks.
class FakeAudioBackend : public engine::IAudioBackend {
public:
    std::string name() const override { return backendName; }
    std::vector<engine::AudioDeviceInfo> outputDevices() override { return outputs; }
    std::vector<engine::AudioDeviceInfo> inputDevices() override { return inputs; }
    bool open(const engine::StreamSettings& settings, engine::RenderCallback callback, void* user,
              std::string* error) override;
    void close() override;
    engine::BackendState state() const override {
        return static_cast<engine::BackendState>(state_.load());
    }
    engine::BackendStats stats() const override { return stats_; }
    bool openCapture(const engine::StreamSettings& settings, engine::CaptureCallback callback,
                     void* user, std::string* error) override;
    void closeCapture() override;

    // The next open fails with this text (queued: call it n times for n failures).
    void failNextOpen(const std::string& text) { failures_.push_back(text); }
    void setState(engine::BackendState state) { state_.store(static_cast<int>(state)); }
    void setStats(const engine::BackendStats& stats) { stats_ = stats; }
    // Runs the render callback n times with the opened block size; the last
    // block stays in lastBlock. Does nothing unless a stream is open.
    void renderBlocks(int n);
    // Hands interleaved samples to the capture callback from a thread of its
    // own, as a capture device does, and waits for it. Safe to call from any
    // thread: as with a real device, no callback runs once closeCapture has
    // returned. False when no capture stream is open.
    bool pushCapture(const std::vector<float>& samples);
    // The next openCapture fails with this text.
    void failNextCapture(const std::string& text) { captureFailures_.push_back(text); }
    bool captureOpen() const;
    engine::StreamSettings openedCaptureSettings() const;

    const engine::StreamSettings& openedSettings() const { return settings_; }

    std::string backendName = "fake";
    std::vector<engine::AudioDeviceInfo> outputs{{"out-1", "Speakers", true},
                                                 {"out-2", "Headphones", false}};
    std::vector<engine::AudioDeviceInfo> inputs{{"in-1", "Microphone", true}};
    int openCalls = 0;
    int closeCalls = 0;
    int openCaptureCalls = 0; // attempts, failed ones included
    int closeCaptureCalls = 0;
    std::vector<float> lastBlock;

private:
    std::atomic<int> state_{static_cast<int>(engine::BackendState::Closed)};
    engine::BackendStats stats_;
    std::deque<std::string> failures_;
    engine::StreamSettings settings_;
    engine::RenderCallback callback_ = nullptr;
    void* user_ = nullptr;
    std::deque<std::string> captureFailures_;
    mutable std::mutex captureMutex_; // held while a capture callback runs
    engine::StreamSettings captureSettings_;
    engine::CaptureCallback captureCallback_ = nullptr;
    void* captureUser_ = nullptr;
};

} // namespace vireon::testing
