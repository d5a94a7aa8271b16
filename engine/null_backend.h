#pragma once

#include "engine/audio_backend.h"

#include <atomic>

namespace vireon::engine {

// A silent backend for tests: accepts every valid request and never calls back.
class NullAudioBackend : public IAudioBackend {
public:
    std::string name() const override;
    std::vector<AudioDeviceInfo> outputDevices() override;
    bool open(const StreamSettings& settings, RenderCallback callback, void* user,
              std::string* error) override;
    void close() override;
    BackendState state() const override;
    BackendStats stats() const override;
    std::vector<AudioDeviceInfo> inputDevices() override;
    bool openCapture(const StreamSettings& settings, CaptureCallback callback, void* user,
                     std::string* error) override;
    void closeCapture() override;

    // What open stored, for tests that drive the engine by hand.
    const StreamSettings& settings() const { return settings_; }
    RenderCallback renderCallback() const { return callback_; }
    void* renderUser() const { return user_; }
    const StreamSettings& captureSettings() const { return captureSettings_; }
    CaptureCallback captureCallback() const { return captureCallback_; }
    void* captureUser() const { return captureUser_; }

    bool devicePresent = true;
    int32_t openCalls = 0;

private:
    StreamSettings settings_;
    RenderCallback callback_ = nullptr;
    void* user_ = nullptr;
    std::atomic<int32_t> state_{0}; // read by any thread while another opens
    BackendStats stats_;
    StreamSettings captureSettings_;
    CaptureCallback captureCallback_ = nullptr;
    void* captureUser_ = nullptr;
};

} // namespace vireon::engine
